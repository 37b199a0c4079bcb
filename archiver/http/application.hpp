#pragma once
// The state that every request of serve mode shares, and the long-lived
// operations that hang on it.

#include <functional>
#include <span>
#include <string>

#include "archive.hpp"
#include "config.hpp"
#include "error.hpp"
#include "fs.hpp"
#include "http.hpp"
#include "work_turn.hpp"

namespace tarvelo {

struct application;

// One endpoint behind the gate: a request of `method` on exactly `path` is
// served by `serve`, with its body when `readsBody`. A GET endpoint reads no
// body and is answered by the gate itself, right after the token check; a
// POST endpoint runs once the method, origin and content type have passed.
// `serve` writes exactly one answer. REQUIRES (of serve): app.mu is held.
struct endpointRoute {
  std::string_view method;
  std::string_view path;
  bool readsBody;
  void (*serve)(application& app, const requestHead& head, std::string* body, answer& out);
};

// The endpoints, defined beside their handlers. Adding an endpoint is a row
// there and its handler.
std::span<const endpointRoute> endpointRoutes();

// Where the gate sends a request that passed it; nullptr when `out` is
// already the whole answer.
using route = const endpointRoute*;

struct application {
  // What the gate admits: the Host, the local origin and the panel's.
  gateAddresses addresses = addressesFor(servicePort);
  // Orders all work behind the request gate: token checks, status answers,
  // every POST endpoint, and each read or replacement of `cfg`, from the
  // token check until the answer is written.
  workTurn mu;
  config cfg;
  // config.json.
  std::string configPath;
  // Ends serve mode; empty where nothing can stop it.
  std::function<void()> stop;
  // Shows a folder in the file manager; empty where the platform has none.
  std::function<outcome(const std::string&)> openFolder;
  // The quote folders and their index; every file operation of a request
  // goes through its file system.
  archiveStore archives;

  // The request gate, in three parts so that the server can read a body
  // only once the header has passed, and take the lock only where needed.
  //
  // screen: security headers, Host, Origin and CORS, preflight and the setup
  // page. Needs no lock and reads nothing that changes. True when `out` is
  // the whole answer.
  bool screen(const requestHead& head, answer& out) const;
  // authorize: token, the GET endpoints, method, origin and content type,
  // and the route. nullptr means `out` is the whole answer and no body is to
  // be read. REQUIRES: mu held, screen() returned false.
  route authorize(const requestHead& head, answer& out);
  // serve: the endpoint of `where`, with the body, or null when it could
  // not be read within the body limit. An endpoint may take the body's
  // memory for its own work; it leaves a string there with the capacity it
  // had, so the server can use it again. REQUIRES: mu held, `where` not null.
  void serve(route where, const requestHead& head, std::string* body, answer& out);
  // The answer to a request whose handling threw: 500 "Erro interno do
  // arquivador.", carrying the security headers and, for a request that
  // passed the Host check from an allowed origin, the CORS headers, as every
  // answer of the gate does. Whatever `out` held before is dropped.
  void internalFailure(const requestHead& head, answer& out) const;
  // All of the gate and the endpoint, in order, for a request whose body is
  // at hand. Takes mu itself; answers 500 when it is taken.
  answer handler(const requestHead& head, std::string_view body);
};

}  // namespace tarvelo
