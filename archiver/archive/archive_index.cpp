#include <boost/json/object.hpp>

#include "archive.hpp"
#include "atomic_file.hpp"
#include "json.hpp"
#include "paths.hpp"

namespace tarvelo {
namespace {
constexpr std::string_view unreadableIndexMessage = "O índice local de pastas não pôde ser lido.";
}  // namespace

result<archiveMap> archiveStore::archiveIndex() {
  auto content = files->readFile(indexPath);
  if (!content) {
    if (content.error().notFound()) return archiveMap{};
    return content.error();
  }
  const error unreadable{std::string(unreadableIndexMessage)};
  auto parsed = json::parse(*content);
  if (!parsed || !parsed->is_object()) return unreadable;
  archiveMap index;
  for (const auto& member : parsed->get_object()) {
    const auto& value = member.value();
    if (value.is_string()) {
      index[std::string(member.key())] = std::string(value.get_string());
    } else if (value.is_null()) {
      index[std::string(member.key())].clear();
    } else {
      return unreadable;
    }
  }
  return index;
}

outcome archiveStore::rememberArchive(const std::string& number, const std::string& path) {
  TRY_ASSIGN(archiveMap index, archiveIndex());
  return rememberArchive(index, number, path);
}

outcome archiveStore::rememberArchive(archiveMap& index, const std::string& number, const std::string& path) {
  // Archiving a quote again keeps its folder: the index already says so,
  // and rewriting it durably would cost a flush for nothing.
  auto [entry, added] = index.try_emplace(number, path);
  if (!added && entry->second == path) return {};
  entry->second = path;
  return atomicWrite(*files, indexPath, layOutIndex(index));
}

std::string layOutIndex(const archiveMap& index) {
  if (index.empty()) return "{}";
  // The indented form, laid out in one buffer: a long history is 100,000
  // entries, and no document tree need be built for it.
  std::size_t size = 2;
  for (const auto& [key, value] : index) size += key.size() + value.size() + 10;
  std::string out;
  out.reserve(size + size / 8);
  out.push_back('{');
  bool first = true;
  // The map's order is byte order, which the file keeps.
  for (const auto& [key, value] : index) {
    if (!first) out.push_back(',');
    first = false;
    out += "\n  ";
    json::appendQuoted(out, key);
    out += ": ";
    json::appendQuoted(out, value);
  }
  out += "\n}";
  return out;
}

}  // namespace tarvelo
