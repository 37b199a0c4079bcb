#include "http.hpp"

#include <boost/beast/http/status.hpp>
#include <boost/url/parse.hpp>

#include "json.hpp"
#include "panel_origins.hpp"
#include "text.hpp"

namespace tarvelo {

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
  auto parsed =
      target.substr(0, 1) == "/" ? boost::urls::parse_origin_form(target) : boost::urls::parse_uri_reference(target);
  if (!parsed) return std::nullopt;
  return std::string(parsed->path());
}

namespace {

// The reason phrase of `status`, as HTTP/1.1 names it.
std::string_view reasonOf(unsigned status) {
  return boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
}

}  // namespace

answer plainAnswer(unsigned status) {
  answer out;
  out.status = status;
  out.set("Content-Type", "text/plain; charset=utf-8");
  out.body = std::to_string(status) + " " + std::string(reasonOf(status));
  return out;
}

void layOut(const answer& out, bool closeAfter, bool withBody, std::string& wire) {
  wire.clear();
  wire += "HTTP/1.1 ";
  wire += std::to_string(out.status);
  wire += ' ';
  wire += reasonOf(out.status);
  wire += "\r\n";
  for (const auto& [name, value] : out.headers) {
    wire += name;
    wire += ": ";
    wire += value;
    wire += "\r\n";
  }
  if (out.status != 204 && out.status >= 200) {
    wire += "Content-Length: ";
    wire += std::to_string(out.body.size());
    wire += "\r\n";
  }
  if (closeAfter) wire += "Connection: close\r\n";
  wire += "\r\n";
  if (withBody) wire += out.body;
}

}  // namespace tarvelo
