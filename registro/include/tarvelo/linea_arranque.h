// One start-up reading, written as a line to standard output for the start-up benchmarks:
//
//   Linux:   arranque <step> <monotonic ns> <resident KB> <peak resident KB>
//   Windows: arranque <step> <monotonic ns> <working set KB> <peak working set KB>
//                     <ns since the process was created> <private KB> <CPU ns of the process>
//
// Header-only, so that a program that must stay bare (the benchmarks' plain Qt window) takes the
// same reading as the kiosk without linking anything of it. tarvelo::marcarArranque (registro.h)
// calls it when TARVELO_MEDIR_ARRANQUE is set.
#ifndef TARVELO_LINEA_ARRANQUE_H
#define TARVELO_LINEA_ARRANQUE_H

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>

#include <psapi.h>
#else
#include <time.h>
#endif

namespace tarvelo {

inline void escribirLineaArranque(const char* paso) {
#if defined(_WIN32)
  LARGE_INTEGER contador{}, frecuencia{};
  ::QueryPerformanceCounter(&contador);
  ::QueryPerformanceFrequency(&frecuencia);
  const long long hz = frecuencia.QuadPart > 0 ? frecuencia.QuadPart : 1;
  const long long ns = contador.QuadPart / hz * 1000000000LL + contador.QuadPart % hz * 1000000000LL / hz;
  // The process's creation time and now, both on the system clock in 100 ns units: the time since
  // Windows created the process, before any of its DLLs was loaded.
  FILETIME creado{}, salida{}, nucleo{}, usuario{}, ahora{};
  ::GetSystemTimePreciseAsFileTime(&ahora);
  long long desdeCreacion = -1, cpu = -1;
  if (::GetProcessTimes(::GetCurrentProcess(), &creado, &salida, &nucleo, &usuario)) {
    auto unidades = [](const FILETIME& f) {
      return static_cast<long long>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime);
    };
    desdeCreacion = (unidades(ahora) - unidades(creado)) * 100;
    // The CPU time of all its threads, kernel and user: what the start costs the machine, whatever
    // else runs beside it.
    cpu = (unidades(nucleo) + unidades(usuario)) * 100;
  }
  PROCESS_MEMORY_COUNTERS_EX memoria{};
  memoria.cb = sizeof memoria;
  long long ws = -1, pico = -1, privada = -1;
  if (::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memoria),
                             sizeof memoria)) {
    ws = static_cast<long long>(memoria.WorkingSetSize / 1024);
    pico = static_cast<long long>(memoria.PeakWorkingSetSize / 1024);
    privada = static_cast<long long>(memoria.PrivateUsage / 1024);
  }
  std::printf("arranque %s %lld %lld %lld %lld %lld %lld\n", paso, ns, ws, pico, desdeCreacion, privada, cpu);
#else
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  long rss = -1, pico = -1;
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    char linea[256];
    while (std::fgets(linea, sizeof linea, f)) {
      if (std::sscanf(linea, "VmRSS: %ld", &rss) == 1) continue;
      std::sscanf(linea, "VmHWM: %ld", &pico);
    }
    std::fclose(f);
  }
  std::printf("arranque %s %lld %ld %ld\n", paso, static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec, rss,
              pico);
#endif
  std::fflush(stdout);
}

}  // namespace tarvelo

#endif
