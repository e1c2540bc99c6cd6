// Real servers on this machine for tests that speak HTTP: cpp-httplib in a thread of its own, a raw
// server that keeps the exact bytes of each request, and sockets that misbehave on purpose.
#ifndef TARVELO_PRUEBAS_SERVIDORES_LOCALES_H
#define TARVELO_PRUEBAS_SERVIDORES_LOCALES_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarvelo::pruebas {

namespace detalle {
// A TCP socket bound to 127.0.0.1 on a port the system picks.
inline int socketLocal(int* puerto) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in dir{};
  dir.sin_family = AF_INET;
  dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) throw std::runtime_error("bind");
  socklen_t largo = sizeof dir;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&dir), &largo);
  *puerto = ntohs(dir.sin_port);
  return fd;
}
inline QString origenLocal(int puerto, const char* esquema = "http") {
  return QStringLiteral("%1://127.0.0.1:%2").arg(QString::fromLatin1(esquema)).arg(puerto);
}
}  // namespace detalle

// cpp-httplib on 127.0.0.1, port 0, serving from its own thread. Routes are added to `srv` before
// iniciar(). Routes that stall wait on esperarLiberacion(), which the destructor ends, so a test
// never leaves a thread behind.
class ServidorLocal {
public:
  explicit ServidorLocal(std::unique_ptr<httplib::Server> servidor = std::make_unique<httplib::Server>(),
                         const char* esquema = "http")
      : _srv(std::move(servidor)), _esquema(esquema) {}
  ~ServidorLocal() { detener(); }

  httplib::Server& srv() { return *_srv; }

  // Takes the port (connections queue from here on) without serving yet, for servers whose routes
  // must know each other's address.
  void reservar() {
    if (_puerto > 0) return;
    _puerto = _srv->bind_to_any_port("127.0.0.1");
    if (_puerto <= 0) throw std::runtime_error("no se pudo abrir el servidor de prueba");
  }
  void iniciar() {
    reservar();
    _hilo = std::thread([this] { _srv->listen_after_bind(); });
    // Until the thread runs its loop a stop() is lost and the thread would wait for ever.
    for (int i = 0; i < 10000 && !_srv->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!_srv->is_running()) throw std::runtime_error("el servidor de prueba no arrancó");
  }
  void detener() {
    liberar();
    if (_hilo.joinable()) {
      _srv->stop();
      _hilo.join();
    }
  }
  int puerto() const { return _puerto; }
  QString origen() const { return detalle::origenLocal(_puerto, _esquema); }

  // For stalling routes: waits until the test ends (or the limit passes).
  void esperarLiberacion(std::chrono::milliseconds limite = std::chrono::seconds(30)) {
    std::unique_lock bloqueo(_m);
    _cv.wait_for(bloqueo, limite, [this] { return _liberado; });
  }
  void liberar() {
    {
      std::lock_guard bloqueo(_m);
      _liberado = true;
    }
    _cv.notify_all();
  }

private:
  std::unique_ptr<httplib::Server> _srv;
  const char* _esquema;
  std::thread _hilo;
  int _puerto = 0;
  std::mutex _m;
  std::condition_variable _cv;
  bool _liberado = false;
};

// Keeps the raw bytes of every request and answers each with `respuesta`, closing the connection.
class ServidorCrudo {
public:
  explicit ServidorCrudo(std::string respuesta =
                             "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                             "Content-Length: 11\r\nConnection: close\r\n\r\n{\"ok\":true}")
      : _respuesta(std::move(respuesta)) {
    _fd = detalle::socketLocal(&_puerto);
    ::listen(_fd, 16);
    _hilo = std::thread([this] { atender(); });
  }
  ~ServidorCrudo() {
    ::shutdown(_fd, SHUT_RDWR);  // ends the blocking accept
    _hilo.join();
    ::close(_fd);
  }
  QString origen() const { return detalle::origenLocal(_puerto); }
  std::vector<std::string> peticiones() const {
    std::lock_guard bloqueo(_m);
    return _peticiones;
  }

private:
  void atender() {
    for (;;) {
      const int c = ::accept(_fd, nullptr, nullptr);
      if (c < 0) return;
      std::string pedido;
      char buf[4096];
      size_t fin = std::string::npos;
      ssize_t n = 0;
      while (fin == std::string::npos && (n = ::recv(c, buf, sizeof buf, 0)) > 0) {
        pedido.append(buf, size_t(n));
        fin = pedido.find("\r\n\r\n");
      }
      if (fin != std::string::npos) {
        size_t largo = 0;
        std::string cabeza = pedido.substr(0, fin);
        for (auto& ch : cabeza) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        const auto p = cabeza.find("\r\ncontent-length:");
        if (p != std::string::npos) largo = std::stoul(cabeza.substr(p + 17));
        while (pedido.size() < fin + 4 + largo && (n = ::recv(c, buf, sizeof buf, 0)) > 0)
          pedido.append(buf, size_t(n));
        {
          std::lock_guard bloqueo(_m);
          _peticiones.push_back(pedido);
        }
        ::send(c, _respuesta.data(), _respuesta.size(), MSG_NOSIGNAL);
      }
      ::close(c);
    }
  }

  std::string _respuesta;
  int _fd = -1;
  int _puerto = 0;
  std::thread _hilo;
  mutable std::mutex _m;
  std::vector<std::string> _peticiones;
};

// Accepts connections (the kernel completes the handshake into a roomy backlog) and never reads or
// answers a byte.
class SocketCallado {
public:
  SocketCallado() {
    _fd = detalle::socketLocal(&_puerto);
    ::listen(_fd, 64);
  }
  ~SocketCallado() { ::close(_fd); }
  QString origen() const { return detalle::origenLocal(_puerto); }

private:
  int _fd = -1;
  int _puerto = 0;
};

// Never accepts a connection: a listener with a backlog of zero whose one place is taken by a
// connection of our own that nobody accepts. Linux then drops every further SYN (it does not refuse
// them), so a client keeps waiting for the connection exactly as behind a dead route, without
// depending on any network outside this machine.
class SocketLleno {
public:
  SocketLleno() {
    _fd = detalle::socketLocal(&_puerto);
    ::listen(_fd, 0);
    _relleno = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    dir.sin_port = htons(uint16_t(_puerto));
    if (::connect(_relleno, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0)
      throw std::runtime_error("no se pudo llenar la cola del socket");
  }
  ~SocketLleno() {
    ::close(_relleno);
    ::close(_fd);
  }
  QString origen() const { return detalle::origenLocal(_puerto); }

private:
  int _fd = -1;
  int _relleno = -1;
  int _puerto = 0;
};

// A port that refuses at once: bound, so nobody else takes it, but not listening.
class PuertoCerrado {
public:
  PuertoCerrado() { _fd = detalle::socketLocal(&_puerto); }
  ~PuertoCerrado() { ::close(_fd); }
  QString origen() const { return detalle::origenLocal(_puerto); }

private:
  int _fd = -1;
  int _puerto = 0;
};

}  // namespace tarvelo::pruebas

#endif
