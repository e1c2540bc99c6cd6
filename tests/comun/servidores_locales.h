// Real servers on this machine for tests that speak HTTP: cpp-httplib in a thread of its own, a raw
// server that keeps the exact bytes of each request, and sockets that misbehave on purpose.
// On Windows (the benchmarks under Wine) with Winsock, without TLS and without those that freeze
// this process or rely on how Linux queues connections.
#ifndef TARVELO_PRUEBAS_SERVIDORES_LOCALES_H
#define TARVELO_PRUEBAS_SERVIDORES_LOCALES_H

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <httplib.h>
#ifndef _WIN32
#include <openssl/ssl.h>
#endif
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarvelo::pruebas {

namespace detalle {
#ifdef _WIN32
using Socket = SOCKET;
constexpr int kSinSenal = 0;  // Winsock raises no SIGPIPE
constexpr int kAmbosSentidos = SD_BOTH;
inline void cerrarSocket(Socket s) { ::closesocket(s); }
#else
using Socket = int;
constexpr int kSinSenal = MSG_NOSIGNAL;
constexpr int kAmbosSentidos = SHUT_RDWR;
inline void cerrarSocket(Socket s) { ::close(s); }
#endif

// A TCP socket bound to 127.0.0.1 on a port the system picks, not inherited by child processes.
inline Socket socketLocal(int* puerto) {
#ifdef _WIN32
  const Socket fd = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (fd == INVALID_SOCKET) throw std::runtime_error("socket");
#else
  const Socket fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
#endif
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
// Sends all of `datos`; false once the peer has gone.
inline bool enviarSocket(Socket fd, std::string_view datos) {
  size_t hecho = 0;
  while (hecho < datos.size()) {
    const ssize_t n = ::send(fd, datos.data() + hecho, int(datos.size() - hecho), kSinSenal);
    if (n <= 0) return false;
    hecho += size_t(n);
  }
  return true;
}
// A connection's bytes: read from and written to a plain socket, or through TLS (not on Windows).
struct Conexion {
  Socket fd;
#ifdef _WIN32
  ssize_t leer(char* buf, size_t n) const { return ::recv(fd, buf, int(n), 0); }
  void enviarTodo(const std::string& datos) const { enviarSocket(fd, datos); }
#else
  SSL* tls = nullptr;
  ssize_t leer(char* buf, size_t n) const { return tls ? ssize_t(SSL_read(tls, buf, int(n))) : ::recv(fd, buf, n, 0); }
  void enviarTodo(const std::string& datos) const {
    if (!tls) {
      enviarSocket(fd, datos);
      return;
    }
    size_t hecho = 0;
    while (hecho < datos.size()) {
      const int n = SSL_write(tls, datos.data() + hecho, int(datos.size() - hecho));
      if (n <= 0) return;
      hecho += size_t(n);
    }
  }
#endif
};
// Ends an accept that another thread is blocked in. A shutdown does it on Linux, and the socket is
// closed afterwards; Winsock ends it only by closing the socket.
inline void terminarEscucha(Socket& fd) {
#ifdef _WIN32
  ::closesocket(fd);
  fd = INVALID_SOCKET;
#else
  ::shutdown(fd, SHUT_RDWR);
#endif
}
inline void cerrarEscucha(Socket fd) {
#ifdef _WIN32
  if (fd != INVALID_SOCKET) ::closesocket(fd);
#else
  ::close(fd);
#endif
}
// Reads one whole request (head and the body its Content-Length declares) from a connection, after
// what `pendiente` already holds; what follows it stays in `pendiente`. Empty when the connection ended
// first.
inline std::string leerPeticion(const Conexion& c, std::string& pendiente) {
  char buf[4096];
  ssize_t n = 0;
  size_t fin = pendiente.find("\r\n\r\n");
  while (fin == std::string::npos && (n = c.leer(buf, sizeof buf)) > 0) {
    pendiente.append(buf, size_t(n));
    fin = pendiente.find("\r\n\r\n");
  }
  if (fin == std::string::npos) return {};
  size_t largo = 0;
  std::string cabeza = pendiente.substr(0, fin);
  for (auto& ch : cabeza) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  const auto p = cabeza.find("\r\ncontent-length:");
  if (p != std::string::npos) largo = std::stoul(cabeza.substr(p + 17));
  while (pendiente.size() < fin + 4 + largo && (n = c.leer(buf, sizeof buf)) > 0) pendiente.append(buf, size_t(n));
  if (pendiente.size() < fin + 4 + largo) return {};
  std::string pedido = pendiente.substr(0, fin + 4 + largo);
  pendiente.erase(0, pedido.size());
  return pedido;
}
inline std::string respuestaJson(const std::string& cuerpo, const char* conexion = "keep-alive") {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(cuerpo.size()) +
         "\r\nConnection: " + conexion + "\r\n\r\n" + cuerpo;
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
    detalle::terminarEscucha(_fd);
    _hilo.join();
    detalle::cerrarEscucha(_fd);
  }
  QString origen() const { return detalle::origenLocal(_puerto); }
  std::vector<std::string> peticiones() const {
    std::lock_guard bloqueo(_m);
    return _peticiones;
  }

private:
  void atender() {
    for (;;) {
      const detalle::Socket c = ::accept(_fd, nullptr, nullptr);
      if (c == detalle::Socket(-1)) return;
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
        detalle::enviarSocket(c, _respuesta);
      }
      detalle::cerrarSocket(c);
    }
  }

  std::string _respuesta;
  detalle::Socket _fd;
  int _puerto = 0;
  std::thread _hilo;
  mutable std::mutex _m;
  std::vector<std::string> _peticiones;
};

namespace detalle {

// A listening socket on loopback that serves each connection on a thread of its own with `atender`
// (the connection and its number, 1 for the first). Its destructor ends the accept, every blocking
// receive and send, and waits for every thread: the owner declares it last, so that it goes before
// whatever `atender` uses.
class ConexionesLocales {
public:
  using Atender = std::function<void(Socket conexion, int numero)>;
  explicit ConexionesLocales(Atender atender) : _atender(std::move(atender)) {
    _fd = socketLocal(&_puerto);
    ::listen(_fd, 16);
    _aceptador = std::thread([this] { aceptar(); });
  }
  ~ConexionesLocales() {
    terminarEscucha(_fd);
    _aceptador.join();
    {
      std::lock_guard bloqueo(_m);
      for (const Socket c : _abiertas) ::shutdown(c, kAmbosSentidos);  // ends every blocking recv and send
    }
    for (auto& h : _conexiones) h.join();
    for (const Socket c : _abiertas) cerrarSocket(c);
    cerrarEscucha(_fd);
  }
  int puerto() const { return _puerto; }

private:
  void aceptar() {
    for (int numero = 1;; ++numero) {
      const Socket c = ::accept(_fd, nullptr, nullptr);
      if (c == Socket(-1)) return;
      std::lock_guard bloqueo(_m);
      _abiertas.push_back(c);
      _conexiones.emplace_back([this, c, numero] { _atender(c, numero); });
    }
  }

  Atender _atender;
  Socket _fd;
  int _puerto = 0;
  std::thread _aceptador;
  std::mutex _m;
  std::vector<std::thread> _conexiones;
  std::vector<Socket> _abiertas;  // closed by the destructor, after every thread has ended
};

}  // namespace detalle

// A server that keeps connections alive and answers every request with the JSON body `responder`
// gives for it ({"ok":true} when none), except those `cortar` picks: it reads such a request whole and then closes the
// connection without a byte of answer, as a server that went down, or a network that dropped, after the request
// arrived. Keeps every request it read whole, in order, with the number of the connection it came on.
class ServidorQueCorta {
public:
  struct Recibida {
    int conexion;  // 1 for the first connection accepted, and so on
    std::string pedido;
  };
  // Told how many requests arrived before this one, and the request itself.
  using Criterio = std::function<bool(size_t anteriores, const std::string& pedido)>;
  using Responder = std::function<std::string(const std::string& pedido)>;

  explicit ServidorQueCorta(Criterio cortar, Responder responder = {})
      : _cortar(std::move(cortar)), _responder(std::move(responder)) {}
  QString origen() const { return detalle::origenLocal(_conexiones.puerto()); }
  std::vector<Recibida> recibidas() const {
    std::lock_guard bloqueo(_m);
    return _recibidas;
  }
  // How many requests arrived whose first line starts with `inicio` ("POST /api/reloj/checar").
  size_t cuantas(const std::string& inicio) const {
    size_t n = 0;
    for (const auto& r : recibidas()) n += r.pedido.rfind(inicio, 0) == 0;
    return n;
  }

private:
  void atender(detalle::Socket c, int numero) {
    std::string pendiente;
    for (;;) {
      const std::string pedido = detalle::leerPeticion({c}, pendiente);
      if (pedido.empty()) break;
      bool cortar = false;
      {
        std::lock_guard bloqueo(_m);
        cortar = _cortar(_recibidas.size(), pedido);
        _recibidas.push_back({numero, pedido});
      }
      if (cortar) break;
      detalle::Conexion{c}.enviarTodo(detalle::respuestaJson(_responder ? _responder(pedido) : R"({"ok":true})"));
    }
    // Closed at once, not after a linger: the client sees the end of the connection, never an answer.
    ::shutdown(c, detalle::kAmbosSentidos);
  }

  Criterio _cortar;
  Responder _responder;
  mutable std::mutex _m;
  std::vector<Recibida> _recibidas;
  detalle::ConexionesLocales _conexiones{[this](detalle::Socket c, int numero) { atender(c, numero); }};
};

// Answers every request by writing raw bytes of its own making, for framings a server library would
// not write (one chunk announced as 4 GB, a body that ends only with the connection). `escribir` gets
// the request and a function that sends bytes and says false once the client has gone. One request
// per connection, which stays open until the client closes it: an answer cut short by the server's
// own close would end differently depending on how far the client had read. Keeps every request it
// read whole, in order.
class ServidorQueEscribe {
public:
  using Enviar = std::function<bool(std::string_view)>;
  using Escritor = std::function<void(const std::string& pedido, const Enviar& enviar)>;

  explicit ServidorQueEscribe(Escritor escribir) : _escribir(std::move(escribir)) {}
  QString origen() const { return detalle::origenLocal(_conexiones.puerto()); }
  // How many requests arrived whose first line starts with `inicio` ("POST /api/reloj/checar ").
  size_t cuantas(const std::string& inicio) const {
    std::lock_guard bloqueo(_m);
    size_t n = 0;
    for (const auto& p : _pedidos) n += p.rfind(inicio, 0) == 0;
    return n;
  }

private:
  void atender(detalle::Socket c) {
    std::string pendiente;
    const std::string pedido = detalle::leerPeticion({c}, pendiente);
    if (!pedido.empty()) {
      {
        std::lock_guard bloqueo(_m);
        _pedidos.push_back(pedido);
      }
      _escribir(pedido, [c](std::string_view datos) { return detalle::enviarSocket(c, datos); });
      char resto[4096];
      while (::recv(c, resto, sizeof resto, 0) > 0) {
      }
    }
    ::shutdown(c, detalle::kAmbosSentidos);
  }

  Escritor _escribir;
  mutable std::mutex _m;
  std::vector<std::string> _pedidos;
  detalle::ConexionesLocales _conexiones{[this](detalle::Socket c, int) { atender(c); }};
};

#ifndef _WIN32
// A server in a process of its own that freezes this whole process (SIGSTOP: every thread stops, Qt's
// HTTP thread too, as when the PC sleeps or stalls) during one exchange, and wakes it (SIGCONT) after
// `congelacion`, so that every limit that was running has long expired by the clock. When:
// - RespuestaCongelado: 100 ms after it has read the request whole (the silence limit is running by
//   then); it answers while this process is frozen, so the answer is waiting here on waking. Whether
//   it is delivered before a limit that expired could act depends on which of this process's threads
//   runs first on waking.
// - RespuestaAlDespertar: the same, but it answers 50 ms after waking this process, when a limit that
//   expired while frozen has certainly been noticed.
// - SaludoTlsAlDespertar: an https server (`certificado` and `clave`, PEM files): as soon as the
//   client's TLS greeting arrives, before the connection is up; it answers the greeting 50 ms after
//   waking, so the connection comes up only then, and then the request.
class ServidorQueCongela {
public:
  enum class Momento { RespuestaCongelado, RespuestaAlDespertar, SaludoTlsAlDespertar };

  ServidorQueCongela(Momento momento, std::chrono::milliseconds congelacion, std::string cuerpo = R"({"ok":true})",
                     const std::string& certificado = {}, const std::string& clave = {}) {
    _fd = detalle::socketLocal(&_puerto);
    ::listen(_fd, 4);
    const pid_t padre = ::getpid();
    const std::string respuesta = detalle::respuestaJson(cuerpo, "close");
    // Made before the copy, so that the copy's TLS needs no initialisation of its own.
    SSL_CTX* contexto = nullptr;
    if (momento == Momento::SaludoTlsAlDespertar) {
      contexto = SSL_CTX_new(TLS_server_method());
      if (!contexto || SSL_CTX_use_certificate_chain_file(contexto, certificado.c_str()) != 1 ||
          SSL_CTX_use_PrivateKey_file(contexto, clave.c_str(), SSL_FILETYPE_PEM) != 1)
        throw std::runtime_error("certificado de prueba");
    }
    _hijo = ::fork();
    if (_hijo < 0) throw std::runtime_error("fork");
    if (_hijo == 0) {
      // No Qt and no other thread from here on: this process is a copy of a threaded one.
      detalle::Conexion c{::accept(_fd, nullptr, nullptr)};
      if (contexto) {
        char saludo = 0;
        while (::recv(c.fd, &saludo, 1, MSG_PEEK) <= 0) {
        }
        congelar(padre, congelacion);
        dormir(std::chrono::milliseconds(50));
        c.tls = SSL_new(contexto);
        SSL_set_fd(c.tls, c.fd);
        if (SSL_accept(c.tls) != 1) ::_exit(2);
      }
      std::string pendiente;
      const std::string pedido = detalle::leerPeticion(c, pendiente);
      if (momento == Momento::RespuestaCongelado) {
        dormir(std::chrono::milliseconds(100));
        detenerYEsperar(padre);
        c.enviarTodo(respuesta);
        dormir(congelacion);
        ::kill(padre, SIGCONT);
      } else if (momento == Momento::RespuestaAlDespertar) {
        dormir(std::chrono::milliseconds(100));
        congelar(padre, congelacion);
        dormir(std::chrono::milliseconds(50));
        c.enviarTodo(respuesta);
      } else {
        c.enviarTodo(respuesta);
      }
      if (c.tls) SSL_shutdown(c.tls);
      ::shutdown(c.fd, SHUT_WR);
      char resto[256];
      while (::recv(c.fd, resto, sizeof resto, 0) > 0) {
      }
      ::_exit(pedido.empty() ? 1 : 0);
    }
    if (contexto) SSL_CTX_free(contexto);
    ::close(_fd);
  }
  ~ServidorQueCongela() {
    int estado = 0;
    if (::waitpid(_hijo, &estado, WNOHANG) == 0) {
      ::kill(_hijo, SIGKILL);
      ::waitpid(_hijo, &estado, 0);
    }
  }
  QString origen() const { return detalle::origenLocal(_puerto); }

private:
  static void dormir(std::chrono::milliseconds t) {
    timespec ts{time_t(t.count() / 1000), long(t.count() % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0) {
    }
  }
  // Stops the process and waits until the kernel says it is stopped ("T" in /proc/PID/stat).
  static void detenerYEsperar(pid_t pid) {
    ::kill(pid, SIGSTOP);
    const std::string ruta = "/proc/" + std::to_string(pid) + "/stat";
    for (int i = 0; i < 5000; ++i) {
      std::ifstream stat(ruta);
      std::string linea;
      std::getline(stat, linea);
      const auto p = linea.rfind(')');
      if (p != std::string::npos && p + 2 < linea.size() && linea[p + 2] == 'T') return;
      dormir(std::chrono::milliseconds(1));
    }
  }
  static void congelar(pid_t pid, std::chrono::milliseconds t) {
    detenerYEsperar(pid);
    dormir(t);
    ::kill(pid, SIGCONT);
  }

  int _fd = -1;
  int _puerto = 0;
  pid_t _hijo = -1;
};

#endif

// Accepts connections (the kernel completes the handshake into a roomy backlog) and never reads or
// answers a byte.
class SocketCallado {
public:
  SocketCallado() {
    _fd = detalle::socketLocal(&_puerto);
    ::listen(_fd, 64);
  }
  ~SocketCallado() { detalle::cerrarSocket(_fd); }
  QString origen() const { return detalle::origenLocal(_puerto); }

private:
  detalle::Socket _fd;
  int _puerto = 0;
};

#ifndef _WIN32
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

#endif

// A port that refuses at once: bound, so nobody else takes it, but not listening.
class PuertoCerrado {
public:
  PuertoCerrado() { _fd = detalle::socketLocal(&_puerto); }
  ~PuertoCerrado() { detalle::cerrarSocket(_fd); }
  QString origen() const { return detalle::origenLocal(_puerto); }

private:
  detalle::Socket _fd;
  int _puerto = 0;
};

}  // namespace tarvelo::pruebas

#endif
