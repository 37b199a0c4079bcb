#pragma once
// What the gate sees of a request that Beast has parsed. Includes Beast, so
// only the server's unit (and the gate's fuzz target, which must see the
// same head) include it.

#include <boost/beast/http.hpp>
#include <string>

#include "http.hpp"

namespace tarvelo {

// The first value of the header `name` in `fields`; empty without one.
inline std::string firstValue(const boost::beast::http::fields& fields, boost::beast::http::field name) {
  auto it = fields.find(name);
  return it == fields.end() ? std::string() : std::string(it->value());
}

// The head of the request in `parser`, whose header is complete.
template <class Parser>
requestHead headOf(const Parser& parser) {
  namespace http = boost::beast::http;
  const auto& request = parser.get();
  const auto first = [&](http::field name) { return firstValue(request, name); };
  requestHead head;
  head.method = std::string(request.method_string());
  head.target = std::string(request.target());
  head.path = decodedPath(head.target);
  head.host = first(http::field::host);
  head.origin = first(http::field::origin);
  head.authorization = first(http::field::authorization);
  head.contentType = first(http::field::content_type);
  if (auto length = parser.content_length()) head.contentLength = *length;
  return head;
}

}  // namespace tarvelo
