#include <boost/json/basic_parser_impl.hpp>
#include <algorithm>
#include <optional>
#include <vector>

#include "archive.hpp"
#include "atomic_file.hpp"
#include "json.hpp"
#include "paths.hpp"

namespace tarvelo {
namespace {
constexpr std::string_view unreadableIndexMessage = "O índice local de pastas não pôde ser lido.";

// The grammar of the index, for Boost.JSON's parser: one object whose
// values are strings or nulls. Anything else stops the parse. Readers add
// what they do with the members (on_key, on_string, on_null).
struct objectOfStrings : json::unlimitedSizes {
  int depth = 0;
  // A name or value that arrives in parts is gathered here; one that
  // arrives whole is a view of the text or, when it held escapes, of the
  // parser's own memory, which the next string overwrites.
  std::string keyParts;
  std::string valueParts;

  static bool refuse(boost::system::error_code& ec) {
    ec = boost::system::errc::make_error_code(boost::system::errc::invalid_argument);
    return false;
  }
  static std::string_view whole(std::string& parts, boost::json::string_view last) {
    if (parts.empty()) return {last.data(), last.size()};
    parts.append(last.data(), last.size());
    return parts;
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
    keyParts.append(s.data(), s.size());
    return true;
  }
  bool on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    valueParts.append(s.data(), s.size());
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

// Parses the whole text with `Reader`; false when it is no index.
template <class Reader>
bool readIndex(std::string_view text, Reader& reader) {
  boost::json::basic_parser<Reader> parser(boost::json::parse_options{}, std::move(reader));
  boost::system::error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  reader = std::move(parser.handler());
  return !ec && used == text.size();
}

// Reads every member, in the file's order.
struct entriesReader : objectOfStrings {
  std::vector<indexEntry>* entries = nullptr;
  std::string key;

  bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    key = whole(keyParts, s);
    keyParts.clear();
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code& ec) {
    if (depth != 1) return refuse(ec);
    entries->emplace_back(std::move(key), whole(valueParts, s));
    valueParts.clear();
    return true;
  }
  bool on_null(boost::system::error_code& ec) {
    if (depth != 1) return refuse(ec);
    entries->emplace_back(std::move(key), std::string());
    return true;
  }
};

// Finds one number's entry, its last when the name repeats, and keeps no
// other: a long history is 100,000 entries, read on every archive.
struct entryReader : objectOfStrings {
  std::string_view number;
  std::optional<std::string> path;
  bool keyIsNumber = false;

  bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    keyIsNumber = whole(keyParts, s) == number;
    keyParts.clear();
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code& ec) {
    if (depth != 1) return refuse(ec);
    if (keyIsNumber) path = std::string(whole(valueParts, s));
    valueParts.clear();
    return true;
  }
  bool on_null(boost::system::error_code& ec) {
    if (depth != 1) return refuse(ec);
    if (keyIsNumber) path.emplace();
    return true;
  }
};

// The entries of an index's text in byte order of their names; of repeated
// names the last. The program's own files are in that order already.
result<std::vector<indexEntry>> readEntries(std::string_view text) {
  std::vector<indexEntry> entries;
  if (text.empty()) return entries;
  // A member as the program writes one is 40 bytes or more.
  entries.reserve(text.size() / 40);
  entriesReader reader;
  reader.entries = &entries;
  if (!readIndex(text, reader)) return error(std::string(unreadableIndexMessage));
  const auto byName = [](const indexEntry& a, const indexEntry& b) { return a.first < b.first; };
  const auto outOfOrder = [](const indexEntry& a, const indexEntry& b) { return a.first >= b.first; };
  if (std::adjacent_find(entries.begin(), entries.end(), outOfOrder) != entries.end()) {
    std::stable_sort(entries.begin(), entries.end(), byName);
    // Of each run of one name, the last read is the one kept.
    std::vector<indexEntry> kept;
    kept.reserve(entries.size());
    for (auto& entry : entries) {
      if (!kept.empty() && kept.back().first == entry.first) {
        kept.back() = std::move(entry);
      } else {
        kept.push_back(std::move(entry));
      }
    }
    entries = std::move(kept);
  }
  return entries;
}

}  // namespace

result<archiveMap> archiveStore::archiveIndex() {
  auto content = files->readFile(indexPath);
  if (!content) {
    if (content.error().notFound()) return archiveMap{};
    return content.error();
  }
  if (content->empty()) return error(std::string(unreadableIndexMessage));
  TRY_ASSIGN(const std::vector<indexEntry> entries, readEntries(*content));
  return archiveMap(entries.begin(), entries.end());
}

result<archiveStore::indexLookup> archiveStore::lookUp(const std::string& number) {
  indexLookup found;
  found.number = number;
  auto content = files->readFile(indexPath);
  if (!content) {
    if (!content.error().notFound()) return content.error();
    return found;
  }
  entryReader reader;
  reader.number = number;
  if (!readIndex(*content, reader)) return error(std::string(unreadableIndexMessage));
  found.text = std::move(*content);
  found.path = std::move(reader.path);
  return found;
}

outcome archiveStore::rememberArchive(const std::string& number, const std::string& path) {
  TRY_ASSIGN(indexLookup index, lookUp(number));
  return rememberArchive(index, path);
}

outcome archiveStore::rememberArchive(indexLookup& index, const std::string& path) {
  // Archiving a quote again keeps its folder: the index already says so,
  // and rewriting it durably would cost a flush for nothing.
  if (index.path == path) return {};
  TRY_ASSIGN(std::vector<indexEntry> entries, readEntries(index.text));
  const auto at = std::lower_bound(entries.begin(), entries.end(), index.number,
                                   [](const indexEntry& entry, const std::string& name) { return entry.first < name; });
  if (at != entries.end() && at->first == index.number) {
    at->second = path;
  } else {
    entries.emplace(at, index.number, path);
  }
  std::string text = json::indented(entries);
  TRY(atomicWrite(*files, indexPath, text));
  index.text = std::move(text);
  index.path = path;
  return {};
}

std::string layOutIndex(const archiveMap& index) {
  return json::indented(std::vector<indexEntry>(index.begin(), index.end()));
}

}  // namespace tarvelo
