// Readings shared by the benchmarks: memory (from /proc on Linux, from the process's counters on
// Windows), system objects, CPU time, medians, and a server in a process of its own.
#ifndef TARVELO_BENCH_MEDIDAS_H
#define TARVELO_BENCH_MEDIDAS_H

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#ifdef _WIN32
// winsock2 before windows.h, which alone brings the old winsock.h that clashes with cpp-httplib's.
#include <winsock2.h>
#include <windows.h>
#include <psapi.h>
#else
#include <signal.h>
#include <sys/wait.h>
#endif

namespace tarvelo::medidas {

#ifndef _WIN32
// A field of /proc/<pid>/status in MB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
inline double mbDe(const QString& archivoEstado, const char* campo) {
  QFile estado(archivoEstado);
  if (!estado.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& linea : estado.readAll().split('\n'))
    if (linea.startsWith(campo))
      return linea.mid(int(std::strlen(campo))).trimmed().split(' ').first().toDouble() / 1024.0;
  return -1;
}
inline double mb(const char* campo) { return mbDe(QStringLiteral("/proc/self/status"), campo); }

// Lowers this process's peak mark so that the next "VmHWM:" is the peak of what follows.
inline void reiniciarPico() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}
#endif

// This process's memory in MB. Resident: RSS on Linux, the working set on Windows; its peak since
// the start. Private: on Linux the resident pages of this process alone (Private_Clean and
// Private_Dirty), on Windows the private bytes it has committed (PrivateUsage), resident or not.
#ifdef _WIN32
inline PROCESS_MEMORY_COUNTERS_EX contadoresMemoria() {
  PROCESS_MEMORY_COUNTERS_EX c{};
  c.cb = sizeof c;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&c), sizeof c)) c = {};
  return c;
}
inline double residenteMb() { return double(contadoresMemoria().WorkingSetSize) / (1024.0 * 1024.0); }
inline double picoMb() { return double(contadoresMemoria().PeakWorkingSetSize) / (1024.0 * 1024.0); }
inline double privadaMb() { return double(contadoresMemoria().PrivateUsage) / (1024.0 * 1024.0); }
#else
inline double residenteMb() { return mb("VmRSS:"); }
inline double picoMb() { return mb("VmHWM:"); }
inline double privadaMb() {
  QFile f(QStringLiteral("/proc/self/smaps_rollup"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  double kb = 0;
  for (const QByteArray& l : f.readAll().split('\n'))
    if (l.startsWith("Private_Clean:") || l.startsWith("Private_Dirty:"))
      kb += l.mid(14).trimmed().split(' ').first().toDouble();
  return kb / 1024.0;
}
#endif

// What the process holds of the system: handles on Windows (open descriptors on Linux), and the
// window system's USER and GDI objects (Windows only). -1 where there is no such figure, or the
// system does not give it.
struct Objetos {
  long manejadores = -1, usuario = -1, gdi = -1;
};
inline Objetos objetosDelProceso() {
  Objetos o;
#ifdef _WIN32
  DWORD n = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &n)) o.manejadores = long(n);
  // Zero with ERROR_CALL_NOT_IMPLEMENTED is "not counted" (Wine), not "none".
  auto gui = [](DWORD tipo) {
    SetLastError(0);
    const DWORD v = GetGuiResources(GetCurrentProcess(), tipo);
    return v == 0 && GetLastError() != 0 ? -1L : long(v);
  };
  o.usuario = gui(GR_USEROBJECTS);
  o.gdi = gui(GR_GDIOBJECTS);
#else
  o.manejadores = long(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
#endif
  return o;
}

// CPU time of this process in milliseconds: what the work costs the kiosk itself.
inline double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

inline double mediana(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename F>
double ms(F&& f) {
  QElapsedTimer t;
  t.start();
  f();
  return t.nsecsElapsed() / 1e6;
}

// Runs `servir` in a child process, so that what it does is not counted as the parent's. The child
// hands the parent one line (how to reach it) through `avisar`, which never returns: the child then
// waits until it is ended with terminarAparte. Returns the child's process id (or -1) and the line.
//
// Windows has no fork: the program starts again with TARVELO_PROCESO_APARTE set and the same
// command line, and that copy serves when it reaches this call; so the call comes first in main,
// before anything that the copy must not do. The line comes on the copy's standard output.
using Avisar = std::function<void(const std::string&)>;
#ifdef _WIN32
inline long enProcesoAparte(const std::function<void(const Avisar&)>& servir, std::string* linea) {
  constexpr const wchar_t* kVariable = L"TARVELO_PROCESO_APARTE";
  if (std::getenv("TARVELO_PROCESO_APARTE")) {
    servir([](const std::string& texto) {
      std::fputs((texto + "\n").c_str(), stdout);
      std::fflush(stdout);
      for (;;) ::Sleep(INFINITE);
    });
    std::exit(1);
  }
  SECURITY_ATTRIBUTES heredable{sizeof heredable, nullptr, TRUE};
  HANDLE leer = nullptr, escribir = nullptr;
  if (!CreatePipe(&leer, &escribir, &heredable, 0)) return -1;
  SetHandleInformation(leer, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW inicio{};
  inicio.cb = sizeof inicio;
  inicio.dwFlags = STARTF_USESTDHANDLES;
  inicio.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  inicio.hStdOutput = escribir;
  inicio.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  wchar_t programa[MAX_PATH];
  GetModuleFileNameW(nullptr, programa, MAX_PATH);
  std::wstring ordenes = GetCommandLineW();
  SetEnvironmentVariableW(kVariable, L"1");
  PROCESS_INFORMATION p{};
  const bool creado =
      CreateProcessW(programa, ordenes.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &inicio, &p);
  SetEnvironmentVariableW(kVariable, nullptr);
  CloseHandle(escribir);
  linea->clear();
  char c;
  DWORD leidos = 0;
  while (creado && ReadFile(leer, &c, 1, &leidos, nullptr) && leidos == 1 && c != '\n')
    if (c != '\r') *linea += c;
  CloseHandle(leer);
  if (!creado) return -1;
  CloseHandle(p.hThread);
  CloseHandle(p.hProcess);
  return linea->empty() ? -1 : long(p.dwProcessId);
}

inline void terminarAparte(long pid) {
  if (pid <= 0) return;
  if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(pid))) {
    TerminateProcess(h, 0);
    WaitForSingleObject(h, 10000);
    CloseHandle(h);
  }
}
#else
inline long enProcesoAparte(const std::function<void(const Avisar&)>& servir, std::string* linea) {
  int tubo[2];
  if (::pipe(tubo) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(tubo[0]);
    servir([&](const std::string& texto) {
      const std::string conFin = texto + "\n";
      [[maybe_unused]] auto w = ::write(tubo[1], conFin.data(), conFin.size());
      ::close(tubo[1]);
      for (;;) ::pause();
    });
    ::_exit(1);
  }
  ::close(tubo[1]);
  linea->clear();
  char c;
  while (::read(tubo[0], &c, 1) == 1 && c != '\n') *linea += c;
  ::close(tubo[0]);
  return linea->empty() ? -1 : long(pid);
}

inline void terminarAparte(long pid) {
  if (pid <= 0) return;
  ::kill(pid_t(pid), SIGKILL);
  ::waitpid(pid_t(pid), nullptr, 0);
}
#endif

}  // namespace tarvelo::medidas

#endif
