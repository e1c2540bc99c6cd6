// The guard on Linux: POSIX record locks on the guard's file. Byte 0 is the guard itself; byte 1 is
// held once the kiosk can be asked to show itself, and the system tells who holds it, so no process
// number is ever read from a file that a dead holder could have left behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include "instancia_unica_sistema.h"

namespace tarvelo {
namespace {

std::string textoErrno(const std::string& que, int error) { return que + ": " + std::strerror(error); }

void crearCarpetas(const std::string& carpeta) {
  for (size_t i = 1; i <= carpeta.size(); ++i) {
    if (i < carpeta.size() && carpeta[i] != '/') continue;
    const std::string parte = carpeta.substr(0, i);
    if (::mkdir(parte.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error(textoErrno("no se pudo crear " + parte, errno));
  }
}

struct flock bytes(short tipo, off_t inicio) {
  struct flock l {};
  l.l_type = tipo;
  l.l_whence = SEEK_SET;
  l.l_start = inicio;
  l.l_len = 1;
  return l;
}

class ArchivoLinux final : public ArchivoInstancia {
public:
  explicit ArchivoLinux(int fd) : _fd(fd) {}
  ~ArchivoLinux() override {
    if (_fd >= 0) ::close(_fd);
  }

  bool bloquear() override {
    if (_fd < 0) return true;
    struct flock l = bytes(F_WRLCK, 0);
    return ::fcntl(_fd, F_SETLK, &l) == 0;
  }

  std::optional<std::uint64_t> procesoAnunciado() override {
    if (_fd < 0) return std::nullopt;
    struct flock l = bytes(F_WRLCK, 1);
    if (::fcntl(_fd, F_GETLK, &l) != 0 || l.l_type == F_UNLCK || l.l_pid <= 0) return std::nullopt;
    return static_cast<std::uint64_t>(l.l_pid);
  }

  void anunciar() override {
    if (_fd < 0) return;
    struct flock l = bytes(F_WRLCK, 1);
    ::fcntl(_fd, F_SETLK, &l);
  }

private:
  int _fd;
};

}  // namespace

std::unique_ptr<ArchivoInstancia> ArchivoInstancia::abrir(const std::string& carpeta) {
  crearCarpetas(carpeta);
  const std::string ruta = carpeta + "/" + kArchivoInstancia;
  // Not inherited by the programs the kiosk starts (an update's installer): the guard is this process's.
  const int fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error(textoErrno("no se pudo abrir " + ruta, errno));
  return std::make_unique<ArchivoLinux>(fd);
}

std::unique_ptr<ArchivoInstancia> ArchivoInstancia::sinGuardia() { return std::make_unique<ArchivoLinux>(-1); }

// The holder's window manager turns SIGUSR1 into "come to the front"; it takes byte 1 only once it
// listens, so the signal never reaches a process that would die of it.
bool mostrarProceso(std::uint64_t proceso) { return ::kill(static_cast<pid_t>(proceso), SIGUSR1) == 0; }

}  // namespace tarvelo
