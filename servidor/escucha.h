#pragma once

// One HTTP listener on 127.0.0.1, built on cpp-httplib's Server but running each connection
// itself, so that it can
//  - cut every open connection at once (an imitated outage, or a stop that must not wait for
//    idle keep-alive connections to time out),
//  - wait for the next request on a kept-alive connection without polling,
//  - turn off Nagle's algorithm on every connection and keep connections alive without a
//    request limit (cpp-httplib's defaults add tens of milliseconds per request and reconnect
//    every 5 requests),
//  - never compress: the request's Accept-Encoding is dropped before routing, since Debian's
//    cpp-httplib compresses JSON and HTML replies, tiny ones too, for any client that accepts it.

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace tarvelo::servidor {

class Escucha : public httplib::Server {
public:
  Escucha();
  ~Escucha() override;

  // Binds 127.0.0.1 (port 0: any free one) and serves in a thread of its own; returns the port.
  // Throws std::runtime_error when the port cannot be bound.
  int abrir(int puerto);
  // Stops accepting and cuts every open connection, without waiting for anything.
  void cortar();
  // cortar() and waits until every thread of this listener has ended.
  void cerrar();

  int conexionesAceptadas() const { return _aceptadas; }

private:
  bool process_and_close_socket(socket_t sock) override;

  std::thread _hilo;
  std::mutex _m;
  std::set<socket_t> _abiertas;
  bool _cortada = false;
  std::atomic<int> _aceptadas{0};
};

}  // namespace tarvelo::servidor
