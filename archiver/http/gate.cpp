// The request gate: one pure function from a request's head to a finished
// answer or a route.
#include "application.hpp"
#include "setup_page.hpp"
#include "text.hpp"

namespace tarvelo {
namespace {

// Lengths first, then every byte, without stopping early: the time taken
// tells nothing about how much of a guess was right.
bool sameToken(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    // Differing bits stay set: 'a' ^ 'b' is 3, and no later byte can clear it.
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

const char invalidRequest[] = "Requisição inválida.";

void securityHeaders(answer& out) {
  // Three headers here, five from corsHeaders and Content-Type make nine, so a refusal never
  // regrows the list.
  out.headers.reserve(10);
  out.set("Cache-Control", "no-store");
  out.set("X-Content-Type-Options", "nosniff");
  out.set("Referrer-Policy", "no-referrer");
}

void corsHeaders(const requestHead& head, answer& out) {
  out.set("Access-Control-Allow-Origin", head.origin);
  // The header above varies with the request, so a cache must not reuse the answer for another
  // origin.
  out.set("Vary", "Origin");
  out.set("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  out.set("Access-Control-Allow-Headers", "Authorization, Content-Type");
  out.set("Access-Control-Allow-Private-Network", "true");
}

}  // namespace

// Discards whatever was half built, `afterWrite` included, then repeats the host and origin checks
// so that an admitted page can still read the error.
void application::internalFailure(const requestHead& head, answer& out) const {
  out = answer{};
  securityHeaders(out);
  if (head.host == addresses.host && addresses.allowedOrigin(head.origin)) corsHeaders(head, out);
  failure(out, 500, "Erro interno do arquivador.");
}

// A null result means `out` is the finished answer; otherwise `out` holds only headers and the
// route's handler completes it.
route application::gate(const requestHead& head, answer& out) const {
  securityHeaders(out);
  if (head.host != addresses.host) {
    failure(out, 403, "Host não permitido.");
    return nullptr;
  }
  const bool allowed = addresses.allowedOrigin(head.origin);
  // A missing Origin passes here, as browsers omit it when opening a page, but POST is refused
  // without one below.
  if (!head.origin.empty() && !allowed) {
    failure(out, 403, "Site não autorizado.");
    return nullptr;
  }
  if (allowed) corsHeaders(head, out);
  // Browsers send preflights without Authorization, so they must be answered before the token is
  // checked.
  if (head.method == "OPTIONS") {
    if (allowed) {
      out.status = 204;
    } else {
      failure(out, 403, "Origem obrigatória.");
    }
    return nullptr;
  }
  // The server answers a target that does not decode before the gate.
  const std::string_view path = head.path ? std::string_view(*head.path) : std::string_view();
  if (head.method == "GET" && path == "/") {
    setupPage(out);
    return nullptr;
  }
  std::string_view token = head.authorization;
  // The prefix is optional: "Bearer abc" and "abc" compare alike.
  if (token.substr(0, 7) == "Bearer ") token.remove_prefix(7);
  if (!sameToken(token, cfg.Token)) {
    failure(out, 401, "Código de vinculação inválido. Abra o aplicativo e copie o código novamente.");
    return nullptr;
  }
  const auto routeOf = [&](std::string_view method) -> route {
    for (const endpointRoute& row : endpointRoutes()) {
      if (row.method == method && row.path == path) return &row;
    }
    return nullptr;
  };
  // A GET without a row falls through to 405, not 404.
  if (head.method == "GET") {
    if (const route row = routeOf("GET")) return row;
  }
  if (head.method != "POST" || !allowed) {
    failure(out, 405, invalidRequest);
    return nullptr;
  }
  // The name is 16 characters long, so a suffix such as "; charset=utf-8" is ignored.
  if (std::string_view(head.contentType).substr(0, 16) != "application/json") {
    failure(out, 405, invalidRequest);
    return nullptr;
  }
  if (const route row = routeOf("POST")) return row;
  failure(out, 404, "Recurso não encontrado.");
  return nullptr;
}

}  // namespace tarvelo
