// Linux: the value's UTF-8 bytes in a file of mode 0600, in a folder of mode 0700.
#include "almacen_seguro_archivos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

namespace tarvelo {
namespace {

std::string textoErrno(const std::string& que, int err) { return que + ": " + std::strerror(err); }

// Temporary files start with a dot, which no key may contain, so they can never shadow a key.
bool esTemporal(const std::string& nombre) {
  // The length test asks for something between the dot and the ending: ".a.tmp" (6) passes,
  // "..tmp" (5) does not.
  return nombre.size() > 5 && nombre[0] == '.' && nombre.compare(nombre.size() - 4, 4, ".tmp") == 0;
}

// Makes each prefix of the path in turn: "/a/b" gives "/a", then "/a/b". Searching from pos + 1
// steps over the leading slash, and a folder that already exists (EEXIST) is accepted. An empty
// path makes nothing.
void crearCarpetas(const std::string& ruta) {
  std::string parcial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = ruta.find('/', pos + 1);
    parcial = ruta.substr(0, pos);
    if (parcial.empty()) continue;
    if (::mkdir(parcial.c_str(), 0700) != 0 && errno != EEXIST)
      throw ErrorAlmacen(textoErrno("No se pudo crear la carpeta del almacén " + parcial, errno));
  }
}

// One write may take only part of the data, so this goes on from where it stopped, and repeats a
// call that a signal interrupted. The descriptor stays the caller's to close, also when this
// throws.
void escribirTodo(int fd, const std::string& datos) {
  const char* p = datos.data();
  size_t resta = datos.size();
  while (resta > 0) {
    const ssize_t n = ::write(fd, p, resta);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ErrorAlmacen(textoErrno("No se pudo escribir en el almacén", errno));
    }
    p += n;
    resta -= static_cast<size_t>(n);
  }
}

// Every public operation that takes a key checks it before using it as a file name. A value is
// never changed in place: a new file is renamed over the old one, so a reader gets the whole old
// value or the whole new one.
class AlmacenArchivosLinux final : public AlmacenSeguro {
public:
  explicit AlmacenArchivosLinux(std::string carpeta) : _carpeta(std::move(carpeta)) {
    crearCarpetas(_carpeta);
    ::chmod(_carpeta.c_str(), 0700);
    for (const auto& nombre : listar())
      if (esTemporal(nombre)) ::unlink(ruta(nombre).c_str());
  }

  // No value means the key has no file; an empty file is a stored empty string. All other failures
  // throw.
  std::optional<std::string> leer(const std::string& clave) override {
    comprobar(clave);
    // A key is a regular file of the folder: a symbolic link is not followed (it could send a
    // system file out as the token), and a FIFO or device is not waited on (an open or a read
    // would block for ever). O_NONBLOCK only matters for those; regular files ignore it.
    const int fd = ::open(ruta(clave).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      if (errno == ENOENT) return std::nullopt;
      // ELOOP is how O_NOFOLLOW reports a symbolic link.
      if (errno == ELOOP) throw ErrorAlmacen("La clave " + clave + " no es un archivo normal del almacén");
      throw ErrorAlmacen(textoErrno("No se pudo leer la clave " + clave, errno));
    }
    std::string valor;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      // Kept before close, which may overwrite errno.
      const int err = errno;
      ::close(fd);
      throw ErrorAlmacen(textoErrno("No se pudo leer la clave " + clave, err));
    }
    // The check is on the open descriptor, so it holds for the very file read below, even if the
    // name is given to another file meanwhile.
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      throw ErrorAlmacen("La clave " + clave + " no es un archivo normal del almacén");
    }
    // The size only saves reallocations; the loop reads until end of file whatever it says.
    if (st.st_size > 0) valor.reserve(static_cast<size_t>(st.st_size));
    char bufer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, bufer, sizeof bufer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        throw ErrorAlmacen(textoErrno("No se pudo leer la clave " + clave, err));
      }
      valor.append(bufer, static_cast<size_t>(n));
    }
    ::close(fd);
    return valor;
  }

  // The order matters: data synced, file closed, renamed, folder synced. Renaming before the sync
  // could leave the key's name on an empty or partial file after a power cut. A failure up to the
  // rename removes the temporary file and leaves the old value in place.
  void escribir(const std::string& clave, const std::string& valor) override {
    comprobar(clave);
    // In the store's own folder, because rename cannot cross file systems. Key "token" gives
    // something like ".token.4242-987-0.tmp".
    const std::string temporal = ruta("." + clave + "." + sufijoAleatorio() + ".tmp");
    // O_EXCL refuses a name already in use, and the mode applies from creation, so the value is at
    // no moment readable by other users.
    const int fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw ErrorAlmacen(textoErrno("No se pudo escribir la clave " + clave, errno));
    try {
      escribirTodo(fd, valor);
      if (::fsync(fd) != 0) throw ErrorAlmacen(textoErrno("No se pudo guardar la clave " + clave, errno));
    } catch (...) {
      ::close(fd);
      ::unlink(temporal.c_str());
      throw;
    }
    if (::close(fd) != 0) {
      const int err = errno;
      ::unlink(temporal.c_str());
      throw ErrorAlmacen(textoErrno("No se pudo guardar la clave " + clave, err));
    }
    if (::rename(temporal.c_str(), ruta(clave).c_str()) != 0) {
      const int err = errno;
      ::unlink(temporal.c_str());
      throw ErrorAlmacen(textoErrno("No se pudo guardar la clave " + clave, err));
    }
    sincronizarCarpeta();
  }

  // Deleting a key that does not exist succeeds.
  void borrar(const std::string& clave) override {
    comprobar(clave);
    if (::unlink(ruta(clave).c_str()) != 0 && errno != ENOENT)
      throw ErrorAlmacen(textoErrno("No se pudo borrar la clave " + clave, errno));
    sincronizarCarpeta();
  }

  void borrarTodo() override {
    // The names are collected before the first deletion, so the folder is not being read while it
    // changes. A failure stops here, with the earlier keys already gone.
    for (const auto& nombre : listar()) {
      if (!claveValida(nombre)) continue;  // only key files; anything else in the folder stays
      if (::unlink(ruta(nombre).c_str()) != 0 && errno != ENOENT)
        throw ErrorAlmacen(textoErrno("No se pudo borrar la clave " + nombre, errno));
    }
    sincronizarCarpeta();
  }

  // Moves the contents, temporary files and sub-folders included, to a new folder beside the store
  // and returns its path. The store's folder itself stays, ready for new keys. If one move fails,
  // what was already moved remains in the new folder.
  std::string apartar() override {
    const std::string destino = carpetaNueva();
    for (const auto& nombre : listar()) {
      if (nombre == kArchivoInstancia) continue;  // the guard stays with the running kiosk
      if (::rename(ruta(nombre).c_str(), (destino + "/" + nombre).c_str()) != 0)
        throw ErrorAlmacen(textoErrno("No se pudo apartar " + nombre + " a " + destino, errno));
    }
    sincronizarCarpeta();
    return destino;
  }

private:
  // "<folder>-apartado-<date>-<time>", a number added while one of that name exists.
  std::string carpetaNueva() const {
    // With its final slash, "/x/almacen/" would put the new folder inside the store instead of
    // beside it.
    std::string base = _carpeta;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const std::time_t ahora = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&ahora, &local);
    char fecha[32];
    std::strftime(fecha, sizeof fecha, "%Y%m%d-%H%M%S", &local);
    base += std::string("-apartado-") + fecha;
    // mkdir both tests the name and takes it, so two callers cannot get the same folder. The names
    // tried are base, base-2, base-3 and so on, up to base-1001.
    for (int n = 1;; ++n) {
      const std::string nombre = n == 1 ? base : base + "-" + std::to_string(n);
      if (::mkdir(nombre.c_str(), 0700) == 0) return nombre;
      if (errno != EEXIST || n > 1000) throw ErrorAlmacen(textoErrno("No se pudo crear " + nombre, errno));
    }
  }

  static void comprobar(const std::string& clave) {
    if (!claveValida(clave)) throw ErrorAlmacen("Clave no permitida en el almacén");
  }

  std::string ruta(const std::string& nombre) const { return _carpeta + "/" + nombre; }

  // Names of all entries but "." and "..", sub-folders and the guard file included; callers filter
  // what they need.
  std::vector<std::string> listar() const {
    std::vector<std::string> nombres;
    DIR* dir = ::opendir(_carpeta.c_str());
    if (!dir) throw ErrorAlmacen(textoErrno("No se pudo abrir la carpeta del almacén", errno));
    while (dirent* e = ::readdir(dir)) {
      const std::string nombre = e->d_name;
      if (nombre != "." && nombre != "..") nombres.push_back(nombre);
    }
    ::closedir(dir);
    return nombres;
  }

  // A rename is only durable once the folder's entry is on disk too.
  void sincronizarCarpeta() const {
    const int fd = ::open(_carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw ErrorAlmacen(textoErrno("No se pudo abrir la carpeta del almacén", errno));
    const int r = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (r != 0) throw ErrorAlmacen(textoErrno("No se pudo guardar la carpeta del almacén", err));
  }

  // The process id separates running processes, the random seed separates a later process that
  // gets the same id, and the counter separates writes within one process.
  static std::string sufijoAleatorio() {
    static std::atomic<unsigned> contador{0};
    static const unsigned semilla = std::random_device{}();
    return std::to_string(::getpid()) + "-" + std::to_string(semilla) + "-" + std::to_string(contador.fetch_add(1));
  }

  std::string _carpeta;
};

}  // namespace

// A variable that is set but empty counts as unset. Without HOME the path is relative to the
// working folder.
std::string carpetaAlmacenPorDefecto() {
  if (const char* datos = std::getenv("TARVELO_DATOS"); datos && *datos) return datos;
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : ".") + "/.local/share";
  }
  return base + "/tarvelo-kiosko/almacen";
}

std::shared_ptr<AlmacenSeguro> abrirAlmacenSeguro(const std::string& carpeta) {
  return std::make_shared<AlmacenArchivosLinux>(carpeta);
}

}  // namespace tarvelo
