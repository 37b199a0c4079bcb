#include <boost/json/basic_parser_impl.hpp>

#include "archive.hpp"
#include "atomic_file.hpp"
#include "json.hpp"
#include "paths.hpp"

namespace tarvelo {
namespace {
constexpr std::string_view unreadableIndexMessage = "O índice local de pastas não pôde ser lido.";

// Reads one JSON object of strings (or nulls, read as empty) straight into
// the map, with no document tree in between: a long history is 100,000
// entries, read on every archive. Anything else stops the parse. Of
// repeated names the last wins, as in a tree.
struct indexReader {
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  archiveMap* index;
  int depth = 0;
  std::string key;
  std::string value;

  static bool refuse(boost::system::error_code& ec) {
    ec = boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    return false;
  }
  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code& ec) { return depth++ == 0 || refuse(ec); }
  bool on_object_end(std::size_t, boost::system::error_code&) {
    --depth;
    return true;
  }
  bool on_array_begin(boost::system::error_code& ec) { return refuse(ec); }
  bool on_array_end(std::size_t, boost::system::error_code& ec) { return refuse(ec); }
  bool on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    key.append(s.data(), s.size());
    return true;
  }
  bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    key.append(s.data(), s.size());
    return true;
  }
  bool on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    value.append(s.data(), s.size());
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code& ec) {
    if (depth != 1) return refuse(ec);
    value.append(s.data(), s.size());
    (*index)[std::move(key)] = std::move(value);
    key.clear();
    value.clear();
    return true;
  }
  bool on_null(boost::system::error_code& ec) {
    if (depth != 1) return refuse(ec);
    (*index)[std::move(key)].clear();
    key.clear();
    return true;
  }
  bool on_number_part(boost::json::string_view, boost::system::error_code& ec) { return refuse(ec); }
  bool on_int64(std::int64_t, boost::json::string_view, boost::system::error_code& ec) { return refuse(ec); }
  bool on_uint64(std::uint64_t, boost::json::string_view, boost::system::error_code& ec) { return refuse(ec); }
  bool on_double(double, boost::json::string_view, boost::system::error_code& ec) { return refuse(ec); }
  bool on_bool(bool, boost::system::error_code& ec) { return refuse(ec); }
  bool on_comment_part(boost::json::string_view, boost::system::error_code& ec) { return refuse(ec); }
  bool on_comment(boost::json::string_view, boost::system::error_code& ec) { return refuse(ec); }
};

}  // namespace

result<archiveMap> archiveStore::archiveIndex() {
  auto content = files->readFile(indexPath);
  if (!content) {
    if (content.error().notFound()) return archiveMap{};
    return content.error();
  }
  archiveMap index;
  boost::json::basic_parser<indexReader> parser(boost::json::parse_options{});
  parser.handler().index = &index;
  boost::system::error_code ec;
  const std::size_t used = parser.write_some(false, content->data(), content->size(), ec);
  // The reader refuses anything but one object of strings at the top.
  if (ec || used != content->size()) {
    return error(std::string(unreadableIndexMessage));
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
