#!/usr/bin/env python3
"""Writes the kiosk's three outcome sounds beside this script: 16-bit mono WAV, 22 050 Hz.

The files are committed, so the build never runs this; run it again only to change a sound. Only the
standard library is used, and the output is the same on every run.

  registrado.wav    the server took the record: a rising two-tone, bright and short
  sin_conexion.wav  the record waits on this PC: one softer tone
  rechazado.wav     refused or an error: a low double buzz
"""
import math
import os
import struct
import wave

FRECUENCIA = 22050


def tono(hz, segundos, volumen, armonicos=(1.0,), ataque=0.008, caida=0.04):
    """A tone with a short attack and a gentle release, so that it starts and ends without a click."""
    n = int(FRECUENCIA * segundos)
    muestras = []
    for i in range(n):
        t = i / FRECUENCIA
        valor = sum(a * math.sin(2 * math.pi * hz * (k + 1) * t) for k, a in enumerate(armonicos) if a)
        valor /= sum(abs(a) for a in armonicos)
        envolvente = min(1.0, t / ataque, (segundos - t) / caida)
        muestras.append(volumen * max(0.0, envolvente) * valor)
    return muestras


def silencio(segundos):
    return [0.0] * int(FRECUENCIA * segundos)


def escribir(nombre, muestras):
    ruta = os.path.join(os.path.dirname(os.path.abspath(__file__)), nombre)
    with wave.open(ruta, "wb") as archivo:
        archivo.setnchannels(1)
        archivo.setsampwidth(2)
        archivo.setframerate(FRECUENCIA)
        archivo.writeframes(b"".join(struct.pack("<h", round(m * 32767)) for m in muestras))
    print(f"{nombre}: {len(muestras) / FRECUENCIA:.2f} s, {os.path.getsize(ruta)} bytes")


# A5 then E6: a rising fifth says "done".
escribir("registrado.wav", tono(880, 0.09, 0.55, caida=0.02) + tono(1318.5, 0.16, 0.55, caida=0.09))
# E5, quieter and rounder: noted, nothing to worry about.
escribir("sin_conexion.wav", tono(659.3, 0.22, 0.32, armonicos=(1.0, 0.15), ataque=0.02, caida=0.12))
# Two short low buzzes (odd harmonics, a soft square wave): "no".
zumbido = tono(196, 0.11, 0.5, armonicos=(1.0, 0, 0.33, 0, 0.2, 0, 0.14), caida=0.03)
escribir("rechazado.wav", zumbido + silencio(0.06) + zumbido)
