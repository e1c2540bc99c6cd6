#!/usr/bin/env python3
"""Draws the side picture of the installer's welcome and finish pages from the kiosk's icon: the
orange clock of make_icon.py on the brand's navy, fading lighter towards the bottom, with an orange
rule below it. NSIS wants a 164 x 314 BMP (24 bits). scripts/instalador-windows runs it at build time:

    python3 lateral.py lateral.bmp
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "host", "windows", "resources"))
import make_icon  # noqa: E402

ANCHO, ALTO = 164, 314
RELOJ = 120  # the clock's square, in pixels
RELOJ_X, RELOJ_Y = (ANCHO - RELOJ) // 2, 64
RAYA_Y, RAYA_ALTO, RAYA_ANCHO = RELOJ_Y + RELOJ + 22, 4, 56


def fondo(y):
    # Navy at the top, a little lighter at the bottom.
    t = y / (ALTO - 1)
    return tuple(round(c + (min(255, c + 40) - c) * t * 0.6) for c in make_icon.NAVY)


def pixel(x, y):
    base = fondo(y)
    if RAYA_Y <= y < RAYA_Y + RAYA_ALTO and abs(x + 0.5 - ANCHO / 2) <= RAYA_ANCHO / 2:
        return make_icon.ORANGE
    if not (RELOJ_X <= x < RELOJ_X + RELOJ and RELOJ_Y <= y < RELOJ_Y + RELOJ):
        return base
    n = make_icon.SAMPLES
    acc = [0, 0, 0]
    for sy in range(n):
        for sx in range(n):
            c = make_icon.colour_at((x - RELOJ_X + (sx + 0.5) / n) / RELOJ, (y - RELOJ_Y + (sy + 0.5) / n) / RELOJ, RELOJ)
            # Only the clock's strokes: its square is the same navy as the page.
            c = c if c == make_icon.ORANGE else base
            for i in range(3):
                acc[i] += c[i]
    return tuple(v // (n * n) for v in acc)


def bmp():
    fila = (ANCHO * 3 + 3) & ~3
    datos = bytearray()
    for y in range(ALTO - 1, -1, -1):  # bottom-up
        linea = bytearray()
        for x in range(ANCHO):
            r, g, b = pixel(x, y)
            linea += bytes((b, g, r))
        datos += linea + bytes(fila - len(linea))
    cabecera = struct.pack("<IiiHHIIiiII", 40, ANCHO, ALTO, 1, 24, 0, len(datos), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(cabecera) + len(datos), 0, 0, 14 + len(cabecera)) + cabecera + datos


if __name__ == "__main__":
    with open(sys.argv[1] if len(sys.argv) > 1 else "lateral.bmp", "wb") as f:
        f.write(bmp())
