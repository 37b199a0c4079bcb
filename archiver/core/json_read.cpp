// Reading JSON text into a document tree, for the few small texts that
// want one.
#include <boost/json/parse.hpp>

#include "json.hpp"

namespace tarvelo::json {

// Syntax errors come back through `ec` and leave as an error result carrying Boost's message, not
// as an exception.
result<boost::json::value> parse(std::string_view text) {
  boost::system::error_code ec;
  boost::json::value value = boost::json::parse(text, ec);
  if (ec) return error(ec.message());
  return value;
}

}  // namespace tarvelo::json
