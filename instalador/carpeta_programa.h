// The installed program as a whole: how an installation or an update takes the place of the
// previous version, and how every start finishes or undoes one that was cut short.
//
// The installed folder (%LOCALAPPDATA%\Programs\Tarvelo Kiosko) is never renamed. It holds the
// starter iniciar_kiosko.exe (the sign-in entry and the shortcut name it), the uninstaller, and the
// program in folders of their own:
//
//   programa\            the version that runs
//   programa.nuevo\      a new version being written; never run, removed by the next installation
//   programa.anterior\   the previous version, kept while the one in programa\ has not yet shown
//                        that it starts (its first frame on screen)
//   programa.descartado\ a version on its way out: a new one that did not start, or the previous
//                        one once the new one did; programa.descartado-<n>\ when a leftover one
//                        cannot be removed yet (a file of it held open)
//
// Every step is one rename of a whole folder, so at any instant programa\ is a whole version or
// missing; when it is missing programa.anterior\ is whole, and `ordenar` puts it back. The starter
// calls `ordenar` before anything else: a start after a kill at any moment finds a whole program.
// A leftover that cannot be removed or renamed (a file held open) never stops a start: it is left
// for a later one, and a whole version that cannot be renamed back is opened where it is.
#ifndef TARVELO_INSTALADOR_CARPETA_PROGRAMA_H
#define TARVELO_INSTALADOR_CARPETA_PROGRAMA_H

#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "plataforma/plataforma_win.h"

namespace tarvelo::instalacion {

class ErrorInstalacion : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The list of a version's files that the installer writes last into programa.nuevo\: one line per
// file, "<size in bytes> <path inside the folder>", UTF-8. A version without it is never put in place.
inline constexpr wchar_t kContenido[] = L"contenido.txt";

struct CarpetasPrograma {
  std::wstring raiz;  // the installed folder, without a trailing separator

  std::wstring programa() const { return raiz + L"\\programa"; }
  std::wstring nuevo() const { return raiz + L"\\programa.nuevo"; }
  std::wstring anterior() const { return raiz + L"\\programa.anterior"; }
  std::wstring descartado() const { return raiz + L"\\programa.descartado"; }
  std::wstring descartado(int n) const { return descartado() + L"-" + std::to_wstring(n); }
  std::wstring kiosko() const { return kioskoEn(programa()); }
  static std::wstring kioskoEn(const std::wstring& carpeta) { return carpeta + L"\\tarvelo_kiosko.exe"; }
  std::wstring iniciador() const { return raiz + L"\\iniciar_kiosko.exe"; }
};

bool existe(const std::wstring& ruta);

// Removes a folder and everything in it, read-only files too. Throws when something stays.
void borrarArbol(const std::wstring& ruta);

// Finishes or undoes what a cut-short update left: programa\ missing with programa.anterior\ there
// is put back (throws when that rename fails); the discarded versions are removed, those that
// cannot be yet are left for a later call. Returns whether programa\ exists.
bool ordenar(const CarpetasPrograma& c);

// Before an installation writes programa.nuevo\: `ordenar`, an old programa.nuevo\ removed, the
// installed folder created. Throws when one of them cannot be done.
void preparar(const CarpetasPrograma& c);

// Throws, naming the first difference, unless every file of the list is in the folder at its size.
void comprobarContenido(const std::wstring& carpeta);

// Puts `iniciador` in the installed folder as the starter, in one rename over the old one (a starter
// held open stops the update here, with nothing changed).
void ponerIniciador(const CarpetasPrograma& c, const std::wstring& iniciador);

// Puts the whole programa.nuevo\ in place, once its list of files checks: the starter first
// (`ponerIniciador`), then a version still on trial (programa.anterior\ there) is dropped for the
// one before it, programa\ becomes programa.anterior\ and programa.nuevo\ becomes programa\. On a
// failure programa\ is as it was (the starter may be the new one), and it throws.
void cambiar(const CarpetasPrograma& c, const std::wstring& iniciador);

// The version on trial did not start: the previous one takes its place again. The one on trial is
// set aside under the first free discarded name, so a leftover that cannot be removed stops
// nothing. Throws when one of the two renames fails: programa.anterior\ is then still whole.
void devolver(const CarpetasPrograma& c);

// The version on trial started: the previous one is no longer kept (set aside under the first free
// discarded name first, then removed).
void confirmar(const CarpetasPrograma& c);

// How a started kiosk came to its first frame, or why it did not.
struct Arranque {
  enum class Como {
    primerCuadro,  // its window is on screen
    otroEnPantalla,  // it ended with 0 while another kiosk's window is on screen (that one was in front)
    terminoSinCuadro,  // it ended before its window showed
    sinCuadroATiempo,  // no window within the time given; it was ended
    noSeInicio,  // the program could not be started at all
  };
  Como como = Como::noSeInicio;
  DWORD codigo = 0;  // its exit code, when it ended
  std::string detalle;  // Spanish, for the log
  bool arranco() const { return como == Como::primerCuadro || como == Como::otroEnPantalla; }
};

// Starts `programa` with `argumentos`, the caller's working folder and environment, and waits up
// to `espera` for its window to show.
Arranque iniciarYVigilar(const std::wstring& programa, const std::vector<std::wstring>& argumentos,
                         std::chrono::milliseconds espera);

// Where the outcome of an update is told to the kiosk (HKCU), and the installed program's entry.
struct ClavesRegistro {
  std::wstring producto = win::kClaveProducto;
  std::wstring desinstalar = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarveloKiosko";
};

// Under `producto`, win::kValorActualizacionFallida names the version an update to did not install;
// the kiosk reads it (InfoVersion) and shows it until an update succeeds.

// The version of a program's folder ("1.0.2"), from its program file; empty when it has none.
std::wstring versionDe(const std::wstring& carpeta);

// What a start does: `ordenar`; then start the program, and when a version is on trial, watch it
// for `espera`: it stays when its window shows, and otherwise the previous version is put back,
// the failure is written for the kiosk and the previous version is started. A previous version
// that cannot be renamed into programa\ is started where it is. Returns the starter's exit code:
// 0 when a kiosk was started, 1 when there is no whole program to start (logged).
int iniciar(const CarpetasPrograma& c, const std::vector<std::wstring>& argumentos, std::chrono::milliseconds espera,
            const ClavesRegistro& claves = {});

}  // namespace tarvelo::instalacion

#endif
