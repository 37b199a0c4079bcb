// The endpoints behind the gate. Each runs with the work turn held and the
// token already checked, and writes exactly one answer.
#include <array>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "application.hpp"
#include "archive_request.hpp"
#include "paths.hpp"
#include "record.hpp"

namespace tarvelo {
namespace {

// The length of the white-space character at the start of `s`, or 0. White
// space is what Unicode calls so, as pasted paths may carry any of it.
std::size_t spaceLength(std::string_view s) {
  // Past the end this reads 0, which matches no pattern below, so a sequence cut short at the end
  // of `s` counts as no white space and nothing is read out of bounds.
  const auto at = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  const unsigned c = at(0);
  // Space, and the run from tab to carriage return, which also takes in line feed, vertical tab
  // and form feed.
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  // U+0085 and U+00A0, the no-break space.
  if (c == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) return 2;
  if (c == 0xE1 && at(1) == 0x9A && at(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && at(1) == 0x80) {
    const unsigned third = at(2);  // U+2000-200A, U+2028, U+2029, U+202F
    if ((third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF) return 3;
  }
  if (c == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) return 3;  // U+3000
  return 0;
}

// The result is a view into the memory of `s`, so it lives no longer than the text it was given.
std::string_view trimSpace(std::string_view s) {
  while (std::size_t n = spaceLength(s)) s.remove_prefix(n);
  // From the end: find the last character that starts no white space.
  for (;;) {
    bool trimmed = false;
    // Tries the last one, two and three bytes as one whole white-space character. For text ending
    // in C2 A0, n = 1 sees A0 alone, which starts nothing; n = 2 sees the pair, gets length 2 and
    // cuts both. A letter such as C3 A0 matches at no length and stays whole.
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
      if (spaceLength(s.substr(s.size() - n)) == n) {
        s.remove_suffix(n);
        trimmed = true;
        break;
      }
    }
    if (!trimmed) return s;
  }
}

// The success answer shared by the three endpoints that end with a quote's folder.
void answerPath(answer& out, const std::string& path) { respond(out, 200, boost::json::object{{"path", path}}); }

void handleStatus(application& app, const requestHead&, std::optional<bodyString>&&, answer& out) {
  // A reference is enough: the held turn keeps /settings from changing the root while the answer
  // is built.
  const config& cfg = app.cfg;
  respond(out, 200,
          boost::json::object{{"capabilities", boost::json::array{"open-folder", "rename-folder"}},
                              {"name", "Tarvelo Arquivador"},
                              {"root", cfg.Root},
                              {"version", 1}});
}

void handleStop(application& app, const requestHead& head, std::optional<bodyString>&&, answer& out) {
  // The gate also admits the panel's origin, so this endpoint has to narrow the check to the local
  // one itself.
  if (head.origin != app.addresses.localOrigin) {
    failure(out, 403, "Comando somente local.");
    return;
  }
  respond(out, 200, boost::json::object{{"stopped", true}});
  // Closing starts once the answer is on its way; it races the delivery,
  // which the caller does not depend on.
  out.afterWrite = app.stop;
}

void handleSettings(application& app, const requestHead&, std::optional<bodyString>&& body, answer& out) {
  std::string requested;
  const std::array fields{json::textField{"root", &requested}};
  // A body over the limit arrives as none and gets the same 400 as one that fails to decode.
  if (!body || !decode(*body, fields)) {
    failure(out, 400, "Pasta inválida.");
    return;
  }
  // A view into `requested`, which must stay unchanged until `cleaned` is built.
  const std::string_view root = trimSpace(requested);
  const bool doubleSeparator =
      root.size() >= 2 && paths::native::isSeparator(root[0]) && paths::native::isSeparator(root[1]);
  // The length counts bytes, not characters: in UTF-8 "ç" takes two of the 220. Two leading
  // separators, as in \\server\share, are refused because the root must be a local folder.
  if (!paths::native::isAbsolute(root) || root.size() > 220 || doubleSeparator) {
    failure(out, 400,
            "Informe um caminho absoluto de uma pasta local, como "
            "C:\\Users\\SeuNome\\Documents\\Tarvelo\\Orçamentos.");
    return;
  }
  // The root is kept as the system names its folder: a trailing dot or
  // space would name one folder alone and another once a quote is joined.
  const std::string cleaned = paths::native::plainForm(root);
  // The folder is created before anything is saved, so a path that cannot be created never reaches
  // config.json.
  if (!app.files->createFolders(cleaned)) {
    failure(out, 400, "Não foi possível criar a pasta. Verifique o caminho e a permissão do Windows.");
    return;
  }
  // The file holds token and root together, so the current token is written again beside the new
  // root.
  if (!saveConfig(*app.files, app.configPath, app.cfg.Token, cleaned)) {
    failure(out, 500, "Não foi possível guardar a configuração.");
    return;
  }
  // Changed only after the save succeeded; on failure the running root stays the earlier one.
  app.cfg.Root = cleaned;
  respond(out, 200, boost::json::object{{"root", cleaned}});
}

void handleArchive(application& app, const requestHead&, std::optional<bodyString>&& body, answer& out) {
  // The body is moved, not copied, since the decoder reuses its memory for the larger part. A
  // missing body becomes an error here, so both cases share the 400 below.
  auto request = body ? decodeArchiveRequest(std::move(*body)) : result<archiveRequest>(error("body"));
  if (!request) {
    failure(out, 400, "Arquivos inválidos ou maiores que o limite de 30 MB.");
    return;
  }
  auto stored = app.archives().archive(*request, app.cfg.Root);
  if (!stored) {
    const error& failed = stored.error();
    // A deleted folder is a conflict (409), a failure to record is the server's (500), and any
    // other error is put down to the request (400).
    failure(out, failed.is(errFolderDeleted) ? 409 : failed.is(errNotRecorded) ? 500 : 400, failed.message());
    return;
  }
  answerPath(out, *stored);
}

void handleOpenFolder(application& app, const requestHead&, std::optional<bodyString>&& body, answer& out) {
  std::string number;
  const std::array fields{json::textField{"number", &number}};
  if (!body || !decode(*body, fields)) {
    failure(out, 400, errInvalidNumber.message());
    return;
  }
  // Resolved before the platform is checked, so an unresolved number gives 404 even where folders
  // cannot be opened.
  auto folder = app.archives().resolveArchive(number, app.cfg.Root);
  if (!folder) {
    failure(out, 404, folder.error().message());
    return;
  }
  // Calling an empty std::function would throw and end as a 500; this gives 501 with a reason
  // instead.
  if (!app.openFolder) {
    failure(out, 501, "Abrir pastas está disponível no aplicativo Windows.");
    return;
  }
  if (!app.openFolder(*folder)) {
    failure(out, 500, "Não foi possível iniciar o Explorador de Arquivos.");
    return;
  }
  answerPath(out, *folder);
}

void handleFolderState(application& app, const requestHead&, std::optional<bodyString>&& body, answer& out) {
  std::string number;
  std::string state;
  const std::array fields{json::textField{"number", &number}, json::textField{"state", &state}};
  if (!body || !decode(*body, fields)) {
    failure(out, 400, "Estado de pasta inválido.");
    return;
  }
  const auto target = stateNamed(state);
  // A readable body with an unknown state name gives 409, while a body that cannot be decoded
  // gives 400, both with the same message.
  if (!target) {
    failure(out, 409, "Estado de pasta inválido.");
    return;
  }
  auto renamed = app.archives().renameArchive(number, *target, app.cfg.Root);
  if (!renamed) {
    // A folder that is not found is no failure here: the answer is 200 with `skipped` and no
    // `path`, which is how the caller tells it from a rename.
    if (renamed.error().is(errFolderNotFound)) {
      respond(out, 200,
              boost::json::object{{"message", "Pasta não localizada neste computador; nenhum arquivo foi alterado."},
                                  {"skipped", true}});
      return;
    }
    failure(out, 409, renamed.error().message());
    return;
  }
  answerPath(out, *renamed);
}

// The third column must be true for a handler that uses its body; /status and /stop ignore theirs.
constexpr endpointRoute routes[] = {
    {"GET", "/status", false, handleStatus},          {"POST", "/stop", false, handleStop},
    {"POST", "/settings", true, handleSettings},      {"POST", "/archive", true, handleArchive},
    {"POST", "/open-folder", true, handleOpenFolder}, {"POST", "/folder-state", true, handleFolderState},
};

}  // namespace

// The table has static storage, so the span, and each `route` pointer into it, stays valid for the
// whole run.
std::span<const endpointRoute> endpointRoutes() { return routes; }

}  // namespace tarvelo
