/*
 * Fills the caller's strings from a JSON object body: blank text and other JSON types are refused
 * here, `null` succeeds and touches no field, and json::readTextFields matches the members.
 */
#include "decode.hpp"

#include <boost/json/error.hpp>
#include <boost/json/parse.hpp>

namespace tarvelo {

outcome decode(std::string_view body, std::span<const json::textField> fields) {
  if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return error("EOF");
  auto parsed = json::parseTolerant(body);
  if (!parsed) return parsed.error();
  if (parsed->is_null()) return {};
  if (!parsed->is_object()) return error("json: o corpo não é um objeto");
  return json::readTextFields(parsed->get_object(), fields, false);
}

}  // namespace tarvelo
