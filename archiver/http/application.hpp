#pragma once
// The state that every request of serve mode shares, and the long-lived
// operations that hang on it.

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "config.hpp"
#include "error.hpp"
#include "fs.hpp"
#include "http.hpp"
#include "memory.hpp"
#include "store.hpp"
#include "work_turn.hpp"

namespace tarvelo {

struct application;

// One endpoint behind the gate: a request of `method` on exactly `path` is
// handled by `handle`, with its body when `readsBody`: the body's one owner,
// or none when it could not be read within the body limit. Every endpoint
// runs on the server's worker thread, holding the work turn, since most of
// them touch the disk. `handle` writes exactly one answer. REQUIRES (of
// handle): app.turn is held.
struct endpointRoute {
  std::string_view method;
  std::string_view path;
  bool readsBody;
  void (*handle)(application& app, const requestHead& head, std::optional<bodyString>&& body, answer& out);
};

// The endpoints, defined beside their handlers. Adding an endpoint is a row
// there and its handler.
std::span<const endpointRoute> endpointRoutes();

// Where the gate sends a request that passed it; nullptr when the answer is
// already whole.
using route = const endpointRoute*;

struct application {
  // What the gate admits: the Host, the local origin and the panel's.
  gateAddresses addresses = addressesFor(servicePort);
  // Orders all work behind the request gate: every endpoint, and so each
  // read or change of cfg.Root, from before the body is read until the
  // answer is written.
  workTurn turn;
  // The token is set before serving begins and never changes while it
  // runs; the root changes only through /settings, holding the turn.
  config cfg;
  // config.json.
  std::string configPath;
  // Ends serve mode; empty where nothing can stop it.
  std::function<void()> stop;
  // Shows a folder in the file manager; empty where the platform has none.
  std::function<outcome(const std::string&)> openFolder;
  // Every file operation of a request goes through it: the archive's, and
  // config.json's from /settings. Set by serve mode; tests put a faulty one
  // in.
  fileSystem* files = nullptr;
  // archives.json.
  std::string indexPath;

  // The quote folders and their index, over `files`.
  archiveStore archives() const { return {files, indexPath}; }

  // The request gate, before any body byte is read: security headers, Host,
  // Origin and CORS, preflight, the setup page, the token, method, origin
  // and content type, and the route. nullptr means `out` is the whole
  // answer and no body is to be read. Pure: it reads `addresses` and
  // cfg.Token, which serve mode never changes, so it needs no turn and any
  // thread may call it.
  route gate(const requestHead& head, answer& out) const;
  // The answer to a request whose handling threw: 500 "Erro interno do
  // arquivador.", carrying the security headers and, for a request that
  // passed the Host check from an allowed origin, the CORS headers, as every
  // answer of the gate does. Whatever `out` held before is dropped.
  void internalFailure(const requestHead& head, answer& out) const;
  // Runs the endpoint that the gate routed a request to, as the server's
  // worker does for every request: `body` is the request's own, none when
  // it was over the body limit; an endpoint that throws gets the answer of
  // internalFailure. REQUIRES: the turn is held.
  void handle(route where, const requestHead& head, std::optional<bodyString>&& body, answer& out);
};

}  // namespace tarvelo
