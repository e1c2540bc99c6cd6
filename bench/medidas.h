// Readings shared by the benchmarks: memory from /proc, CPU time, medians.
#ifndef TARVELO_BENCH_MEDIDAS_H
#define TARVELO_BENCH_MEDIDAS_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarvelo::medidas {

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
// waits until it is killed. Returns the child's pid (or -1) and the line.
inline pid_t enProcesoAparte(const std::function<void(const std::function<void(const std::string&)>&)>& servir,
                             std::string* linea) {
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
  return linea->empty() ? -1 : pid;
}

}  // namespace tarvelo::medidas

#endif
