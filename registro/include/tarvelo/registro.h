// The kiosk's one logging function. Everything the process reports (host, engine, plug-ins and
// application module alike) goes through `registrar`: one line to standard error, unchanged, and
// the same line with its time, level and process to a rotating file under the user's local data:
//
//   Windows: %LOCALAPPDATA%\Tarvelo\Kiosko\registro\kiosko.log (and kiosko.1.log ... kiosko.3.log)
//   Linux:   $XDG_DATA_HOME/tarvelo-kiosko/registro/kiosko.log (~/.local/share/...)
//
// TARVELO_REGISTRO names another folder. The function lives in one shared library that every part
// of the process links, so a process has exactly one file, opened at the first line. It never
// throws and never stops the kiosk: a file that cannot be written leaves standard error alone.
//
// Never pass it a PIN, a device or employee token, an administrator code or the text of a
// credential: the file is read by support staff.
#ifndef TARVELO_REGISTRO_H
#define TARVELO_REGISTRO_H

#if defined(TARVELO_REGISTRO_ESTATICO)
#define TARVELO_REGISTRO_API
#define TARVELO_REGISTRO_FORMATO __attribute__((format(gnu_printf, 2, 3)))
#elif defined(_WIN32)
#if defined(TARVELO_REGISTRO_BUILD)
#define TARVELO_REGISTRO_API __declspec(dllexport)
#else
#define TARVELO_REGISTRO_API __declspec(dllimport)
#endif
#define TARVELO_REGISTRO_FORMATO __attribute__((format(gnu_printf, 2, 3)))
#else
#define TARVELO_REGISTRO_API __attribute__((visibility("default")))
#define TARVELO_REGISTRO_FORMATO __attribute__((format(printf, 2, 3)))
#endif

namespace tarvelo {

enum class NivelRegistro { info, aviso, error };

// Writes one line, formatted as printf does; a trailing newline is not needed.
TARVELO_REGISTRO_API void registrar(NivelRegistro nivel, const char* formato, ...) TARVELO_REGISTRO_FORMATO;

// For the start-up benchmarks: when TARVELO_MEDIR_ARRANQUE is set, writes one line to standard
// output, "arranque <step> <monotonic clock in ns> <resident KB> <peak resident KB>" (on Windows
// with the time since the process was created, its private KB and its CPU time after them;
// linea_arranque.h), so that a benchmark can tell what each step of start-up costs in the real
// program. Otherwise nothing.
TARVELO_REGISTRO_API void marcarArranque(const char* paso);

}  // namespace tarvelo

#endif
