#include "escucha.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <stdexcept>

namespace tarvelo::servidor {

namespace {

// The calls that Winsock names otherwise.
#ifdef _WIN32
constexpr int kSinSenal = 0;  // Winsock raises no SIGPIPE
constexpr int kAmbosSentidos = SD_BOTH;
void cerrarSocket(socket_t sock) { ::closesocket(sock); }
int sondear(pollfd* p, int milisegundos) { return ::WSAPoll(p, 1, milisegundos); }
#else
// Sending to a peer that has gone then fails with an error instead of ending the process with
// SIGPIPE.
constexpr int kSinSenal = MSG_NOSIGNAL;
constexpr int kAmbosSentidos = SHUT_RDWR;
void cerrarSocket(socket_t sock) { ::close(sock); }
int sondear(pollfd* p, int milisegundos) { return ::poll(p, 1, milisegundos); }
#endif

// Waits until the socket is readable (or writable); false on time-out or error.
bool esperar(socket_t sock, short eventos, int milisegundos) {
  pollfd p{sock, eventos, 0};
  int r;
  do {
    r = sondear(&p, milisegundos);
  } while (r < 0 && errno == EINTR);
  // A hang-up or socket error also counts as ready; the recv or send that follows reports it.
  return r > 0;
}

// 5 s and 250000 µs give 5250; fractions of a millisecond are dropped.
int milisegundos(time_t segundos, time_t microsegundos) {
  return static_cast<int>(segundos * 1000 + microsegundos / 1000);
}

// Only IPv4 is reported: on failure or for another family, ip stays empty and puerto 0.
void direccion(socket_t sock, bool propia, std::string& ip, int& puerto) {
  sockaddr_storage dir{};
  socklen_t largo = sizeof dir;
  const int r = propia ? ::getsockname(sock, reinterpret_cast<sockaddr*>(&dir), &largo)
                       : ::getpeername(sock, reinterpret_cast<sockaddr*>(&dir), &largo);
  ip.clear();
  puerto = 0;
  if (r != 0 || dir.ss_family != AF_INET) return;
  const auto* v4 = reinterpret_cast<const sockaddr_in*>(&dir);
  char texto[INET_ADDRSTRLEN];
  if (::inet_ntop(AF_INET, &v4->sin_addr, texto, sizeof texto)) ip = texto;
  puerto = ntohs(v4->sin_port);
}

// The connection as cpp-httplib reads and writes it; buffered, since its request parser reads
// one byte at a time.
class Flujo final : public httplib::Stream {
public:
  Flujo(socket_t sock, int leer, int escribir) : _sock(sock), _leer(leer), _escribir(escribir) {}

  bool pendiente() const { return _inicio < _fin; }

  bool is_readable() const override { return pendiente() || esperar(_sock, POLLIN, _leer); }
  bool is_writable() const override { return esperar(_sock, POLLOUT, _escribir); }

  // Refills the buffer only once it is used up, so a call may return less than size. If 300 bytes
  // arrive together, 300 one-byte reads cost a single recv. 0 means the peer closed, -1 a time-out
  // or error.
  ssize_t read(char* ptr, size_t size) override {
    if (!pendiente()) {
      if (!esperar(_sock, POLLIN, _leer)) return -1;
      ssize_t r;
      do {
        r = ::recv(_sock, _buffer, sizeof _buffer, 0);
      } while (r < 0 && errno == EINTR);
      if (r <= 0) return r;
      _inicio = 0;
      _fin = static_cast<size_t>(r);
    }
    const size_t n = std::min(size, _fin - _inicio);
    std::memcpy(ptr, _buffer + _inicio, n);
    _inicio += n;
    return static_cast<ssize_t>(n);
  }

  // May send less than size; the caller must go on from the count returned.
  ssize_t write(const char* ptr, size_t size) override {
    if (!esperar(_sock, POLLOUT, _escribir)) return -1;
    ssize_t r;
    do {
      r = ::send(_sock, ptr, int(size), kSinSenal);
    } while (r < 0 && errno == EINTR);
    return r;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { direccion(_sock, false, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { direccion(_sock, true, ip, port); }
  socket_t socket() const override { return _sock; }

private:
  socket_t _sock;
  int _leer, _escribir;
  char _buffer[16 * 1024];
  size_t _inicio = 0, _fin = 0;
};

// One thread per connection: a stalled request or an idle kept-alive connection never keeps
// another client waiting for a free worker. Finished threads are joined as new ones start.
class HiloPorConexion final : public httplib::TaskQueue {
public:
  void enqueue(std::function<void()> fn) override {
    std::lock_guard l(_m);
    for (auto it = _hilos.begin(); it != _hilos.end();) {
      // The flag is the thread's last act, so this join hardly waits, even with the lock held.
      if (*it->terminado) {
        it->hilo.join();
        it = _hilos.erase(it);
      } else {
        ++it;
      }
    }
    auto terminado = std::make_shared<std::atomic<bool>>(false);
    _hilos.push_back({std::thread([fn = std::move(fn), terminado] {
                        fn();
                        *terminado = true;
                      }),
                      terminado});
  }

  // Waits for connections still being served, so their sockets must be shut down first or an idle
  // one would hold it up until its time-out.
  void shutdown() override {
    std::lock_guard l(_m);
    for (auto& h : _hilos) h.hilo.join();
    _hilos.clear();
  }

private:
  struct Hilo {
    std::thread hilo;
    std::shared_ptr<std::atomic<bool>> terminado;
  };
  std::mutex _m;
  std::list<Hilo> _hilos;
};

// httplib chooses the response's compression from this header; without it, responses go out
// uncompressed.
void sinCompresion(httplib::Request& req) { req.headers.erase("Accept-Encoding"); }

}  // namespace

Escucha::Escucha() {
  new_task_queue = [] { return new HiloPorConexion; };
  set_tcp_nodelay(true);
  set_keep_alive_max_count(1'000'000);
  set_keep_alive_timeout(60);
}

Escucha::~Escucha() { cerrar(); }

// Port 0 lets the system choose; the return value is the port really bound.
int Escucha::abrir(int puerto) {
  int enlazado = puerto;
  if (puerto == 0) {
    enlazado = bind_to_any_port("127.0.0.1");
  } else if (!bind_to_port("127.0.0.1", puerto)) {
    enlazado = -1;
  }
  if (enlazado <= 0) {
    throw std::runtime_error("no se pudo abrir el puerto " + std::to_string(puerto) + " en 127.0.0.1");
  }
  _hilo = std::thread([this] { listen_after_bind(); });
  // stop() does nothing until the listening loop runs, so wait for it.
  while (!is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return enlazado;
}

void Escucha::cortar() {
  {
    // Flag and set change under one lock: a connection is either already in the set and shut down
    // here, or sees _cortada and is closed on arrival. The sockets are only shut down, not closed,
    // because each one's thread still uses it and closes it itself.
    std::lock_guard l(_m);
    _cortada = true;
    for (auto sock : _abiertas) ::shutdown(sock, kAmbosSentidos);
  }
  stop();
}

// Can be repeated: a second call finds no thread left to join.
void Escucha::cerrar() {
  cortar();
  if (_hilo.joinable()) _hilo.join();
}

bool Escucha::process_and_close_socket(socket_t sock) {
  {
    std::lock_guard l(_m);
    if (_cortada) {
      cerrarSocket(sock);
      return false;
    }
    _abiertas.insert(sock);
    ++_aceptadas;
  }
  const int si = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&si), sizeof si);

  Flujo flujo(sock, milisegundos(read_timeout_sec_, read_timeout_usec_),
              milisegundos(write_timeout_sec_, write_timeout_usec_));
  bool ok = false;
  // restantes == 1 tells httplib that this is the connection's last request. svr_sock_ turns
  // invalid after stop(), which ends the loop between requests.
  for (auto restantes = keep_alive_max_count_; restantes > 0; --restantes) {
    if (svr_sock_ == INVALID_SOCKET) break;
    // The buffer is checked first: a following request may already have been read into it, and
    // polling the socket would not show it.
    if (!flujo.pendiente() && !esperar(sock, POLLIN, static_cast<int>(keep_alive_timeout_sec_ * 1000))) {
      break;
    }
    bool cerrada = false;
    ok = process_request(flujo, restantes == 1, cerrada, sinCompresion);
    if (!ok || cerrada) break;
  }

  {
    // Leaves the set before closing: the system may reuse the number at once, and cortar would
    // then shut down a stranger's socket.
    std::lock_guard l(_m);
    _abiertas.erase(sock);
  }
  ::shutdown(sock, kAmbosSentidos);
  cerrarSocket(sock);
  return ok;
}

}  // namespace tarvelo::servidor
