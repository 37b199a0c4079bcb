/*
 * Creates, reads and writes the configuration. Loading makes and saves a fresh one when the file
 * is missing, and otherwise decodes the file and checks both fields before handing them out.
 */
#include "config.hpp"

#include <array>
#include <boost/json/object.hpp>

#include "atomic_file.hpp"
#include "base64.hpp"
#include "json.hpp"
#include "paths.hpp"
#include "random.hpp"
#include "record.hpp"

namespace tarvelo {

result<std::string> newToken() {
  TRY_ASSIGN(const std::string bytes, randomBytes(32));
  // Ten groups of three bytes give 40 characters and the last two bytes give 3, the 43 that
  // loadConfig demands.
  return encodeBase64Url(bytes);
}

std::string configText(const std::string& token, const std::string& root) {
  boost::json::object object;
  object["token"] = token;
  object["root"] = root;
  return json::indented(object);
}

outcome saveConfig(fileSystem& fs, const std::string& path, const std::string& token, const std::string& root) {
  TRY(fs.createFolders(paths::native::dir(path)));
  return atomicWrite(fs, path, configText(token, root));
}

result<config> loadConfig(fileSystem& fs, const std::string& path, const std::string& defaultRoot) {
  auto content = fs.readFile(path);
  if (!content) {
    // Only a missing file leads to a new token; after any other read error the file may still hold
    // a valid one, which saving would replace.
    if (!content.error().notFound()) return content.error();
    TRY_ASSIGN(std::string token, newToken());
    config fresh{std::move(token), defaultRoot};
    TRY(saveConfig(fs, path, fresh.Token, fresh.Root));
    return fresh;
  }

  const error invalid{std::string(invalidConfigMessage)};
  config loaded;
  // The text `null` reads as an empty record, which the checks below refuse.
  const std::array fields{json::textField{"token", &loaded.Token}, json::textField{"root", &loaded.Root}};
  if (!decode(*content, fields, unknownMembers::ignored)) return invalid;
  if (loaded.Token.size() != tokenLength || !paths::native::isAbsolute(loaded.Root)) return invalid;
  return loaded;
}

}  // namespace tarvelo
