// Readings shared by the benchmarks: memory from /proc, CPU time, medians.
#ifndef TARVELO_BENCH_MEDIDAS_H
#define TARVELO_BENCH_MEDIDAS_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

namespace tarvelo::medidas {

// A field of /proc/<pid>/status in MB ("VmRSS:", "VmHWM:"); -1 when it cannot be read.
inline double mbDe(const QString& archivoEstado, const char* campo) {
  QFile estado(archivoEstado);
  if (!estado.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& linea : estado.readAll().split('\n'))
    if (linea.startsWith(campo)) return linea.mid(int(std::strlen(campo))).trimmed().split(' ').first().toDouble() / 1024.0;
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

}  // namespace tarvelo::medidas

#endif
