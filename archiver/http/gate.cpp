#include <boost/url/parse.hpp>

#include "application.hpp"
#include "json.hpp"
#include "panel_origins.hpp"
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
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

const char invalidRequest[] = "Requisição inválida.";

void securityHeaders(answer& out) {
  out.headers.reserve(10);
  out.set("Cache-Control", "no-store");
  out.set("X-Content-Type-Options", "nosniff");
  out.set("Referrer-Policy", "no-referrer");
}

void corsHeaders(const requestHead& head, answer& out) {
  out.set("Access-Control-Allow-Origin", head.origin);
  out.set("Vary", "Origin");
  out.set("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  out.set("Access-Control-Allow-Headers", "Authorization, Content-Type");
  out.set("Access-Control-Allow-Private-Network", "true");
}

}  // namespace

void answer::set(std::string_view name, std::string_view value) {
  for (auto& [key, existing] : headers) {
    if (equalFoldAscii(key, name)) {
      existing = std::string(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::string(value));
}

std::string_view answer::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equalFoldAscii(key, name)) return value;
  }
  return {};
}

void respond(answer& out, unsigned status, const boost::json::value& value) {
  out.status = status;
  out.set("Content-Type", "application/json; charset=utf-8");
  out.body = json::compact(value);
  out.body.push_back('\n');
}

void failure(answer& out, unsigned status, std::string_view message) {
  // The compact form of {"error": message}, written directly: refusals are
  // the most frequent answers and need no document built.
  out.status = status;
  out.set("Content-Type", "application/json; charset=utf-8");
  out.body = "{\"error\":";
  json::appendQuoted(out.body, message);
  out.body += "}\n";
}

gateAddresses addressesFor(std::uint16_t port) {
  const std::string host = "127.0.0.1:" + std::to_string(port);
  return {host, "http://" + host, panelOrigins};
}

bool gateAddresses::allowedOrigin(std::string_view origin) const {
  if (origin == localOrigin) return true;
  for (std::string_view allowed : panelOrigins) {
    if (origin == allowed) return true;
  }
  return false;
}

std::optional<std::string> decodedPath(std::string_view target) {
  // The query is never read, so it is not parsed either: browsers send `{`,
  // `|`, `^`, a backtick or a lone `%` there as they stand.
  target = target.substr(0, target.find('?'));
  // A target that begins with "/" is in origin form: all of it is the path,
  // so "//x/status" is that path and no host named "x".
  auto parsed = target.substr(0, 1) == "/" ? boost::urls::parse_origin_form(target)
                                           : boost::urls::parse_uri_reference(target);
  if (!parsed) return std::nullopt;
  return std::string(parsed->path());
}

void application::internalFailure(const requestHead& head, answer& out) const {
  out = answer{};
  securityHeaders(out);
  if (head.host == addresses.host && addresses.allowedOrigin(head.origin)) corsHeaders(head, out);
  failure(out, 500, "Erro interno do arquivador.");
}

route application::gate(const requestHead& head, answer& out) const {
  securityHeaders(out);
  if (head.host != addresses.host) {
    failure(out, 403, "Host não permitido.");
    return nullptr;
  }
  const bool allowed = addresses.allowedOrigin(head.origin);
  if (!head.origin.empty() && !allowed) {
    failure(out, 403, "Site não autorizado.");
    return nullptr;
  }
  if (allowed) corsHeaders(head, out);
  if (head.method == "OPTIONS") {
    if (allowed) {
      out.status = 204;
    } else {
      failure(out, 403, "Origem obrigatória.");
    }
    return nullptr;
  }
  const std::string path = decodedPath(head.target).value_or(std::string());
  if (head.method == "GET" && path == "/") {
    setupPage(out);
    return nullptr;
  }
  std::string_view token = head.authorization;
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
  if (head.method == "GET") {
    if (const route row = routeOf("GET")) return row;
  }
  if (head.method != "POST" || !allowed) {
    failure(out, 405, invalidRequest);
    return nullptr;
  }
  if (std::string_view(head.contentType).substr(0, 16) != "application/json") {
    failure(out, 405, invalidRequest);
    return nullptr;
  }
  if (const route row = routeOf("POST")) return row;
  failure(out, 404, "Recurso não encontrado.");
  return nullptr;
}

void application::handle(route where, const requestHead& head, std::optional<bodyString>&& body, answer& out) {
  try {
    where->handle(*this, head, std::move(body), out);
  } catch (const std::exception&) {
    internalFailure(head, out);
  }
}

}  // namespace tarvelo
