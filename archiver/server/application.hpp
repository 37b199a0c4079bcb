#pragma once
// The state that every request of serve mode shares, and the long-lived
// operations that hang on it.

#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>

#include "config.hpp"
#include "error.hpp"
#include "fs.hpp"
#include "http.hpp"

namespace tarvelo {

struct application;

// One endpoint behind the gate: a request of `method` on exactly `path` is
// served by `serve`, with its body when `readsBody`. A GET endpoint reads no
// body and is answered by the gate itself, right after the token check; a
// POST endpoint runs once the method, origin and content type have passed.
// `serve` writes exactly one answer. REQUIRES (of serve): app.mu held.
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

// Quote number to the absolute path of its folder, in byte order.
using archiveMap = std::map<std::string, std::string>;

struct application {
  // Serialises all work behind the request gate: token checks, status
  // answers, every POST endpoint, and each read or replacement of `cfg`.
  std::mutex mu;
  config cfg;
  // config.json; its folder also holds archives.json.
  std::string configPath;
  // Ends serve mode; empty where nothing can stop it.
  std::function<void()> stop;
  // Shows a folder in the file manager; empty where the platform has none.
  std::function<status(const std::string&)> openFolder;
  // Every file operation goes through here; tests put a faulty one in.
  fileSystem* files = &nativeFileSystem();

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
  // All of the gate and the endpoint, in order, for a request whose body is
  // at hand. Takes mu itself.
  answer handler(const requestHead& head, std::string_view body);

  // Path of archives.json.
  std::string indexPath() const;

  // The archive index, read from disk anew; an empty map when there is no
  // file. A file that is not a JSON object of strings gives
  // "O índice local de pastas não pôde ser lido."; other read errors are
  // returned unchanged. REQUIRES: mu held.
  result<archiveMap> archiveIndex();

  // Records `path` as the folder of `number` and rewrites the whole index
  // atomically; on failure the previous file stays. REQUIRES: mu held, and
  // the folder of configPath exists.
  status rememberArchive(const std::string& number, const std::string& path);

  // The quote's existing folder: its index entry or, without one, the active
  // name under cfg.Root. Fails with errFolderNotFound when there is none, and
  // with a user-facing message otherwise. Changes nothing. REQUIRES: mu held.
  result<std::string> resolveArchive(const std::string& number);

  // Renames the quote's folder to carry the suffix of `state` (active,
  // cancelled or deleted) in the same parent, and records the new path.
  // When the index cannot be written the rename is undone. Returns the
  // folder's path after the change. REQUIRES: mu held.
  result<std::string> renameArchive(const std::string& number, const std::string& state);
};

}  // namespace tarvelo
