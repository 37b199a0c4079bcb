#include <boost/json/basic_parser_impl.hpp>
#include <functional>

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
struct objectOfStrings {
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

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

// Reads every member into the map. Of repeated names the last wins.
struct mapReader : objectOfStrings {
  archiveMap* index = nullptr;
  std::string key;

  bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    key = whole(keyParts, s);
    keyParts.clear();
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code& ec) {
    if (depth != 1) return refuse(ec);
    (*index)[std::move(key)] = whole(valueParts, s);
    valueParts.clear();
    return true;
  }
  bool on_null(boost::system::error_code& ec) {
    if (depth != 1) return refuse(ec);
    (*index)[std::move(key)].clear();
    return true;
  }
};

// Finds one number's entry and, with `checkLayout`, follows the text with a
// cursor for as long as it is layOutIndex's form: names in strictly
// ascending byte order (so none repeats), each member on a line of its own,
// every string escaped as the program escapes it, no null.
struct lookupReader : objectOfStrings {
  indexLookup* out = nullptr;
  std::string_view text;
  bool checkLayout = false;
  std::size_t at = 1;  // after the opening brace
  std::size_t begin = 0;
  bool own = true;
  bool placed = false;
  bool keyIsNumber = false;
  // The name before: a view of the text, or of previousParts when it held
  // escapes.
  std::string_view previous;
  std::string previousParts;

  bool inText(std::string_view s) const {
    const std::less_equal<const char*> notAfter;
    return notAfter(text.data(), s.data()) && notAfter(s.data() + s.size(), text.data() + text.size());
  }

  bool take(std::string_view expected) {
    if (text.substr(at, expected.size()) != expected) return false;
    at += expected.size();
    return true;
  }
  bool takeQuoted(std::string_view s) {
    const std::size_t length = json::quotedPrefix(text.substr(at), s);
    at += length;
    return length != 0;
  }
  bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    const std::string_view key = whole(keyParts, s);
    keyIsNumber = key == out->number;
    if (!checkLayout) {
      keyParts.clear();
      return true;
    }
    if (own) {
      own = (out->members == 0 || take(",")) && (begin = at, take("\n  ")) && (out->members == 0 || previous < key) &&
            takeQuoted(key) && take(": ");
      if (own && inText(key)) {
        previous = key;
      } else if (own) {
        previousParts.assign(key);
        previous = previousParts;
      }
    }
    // The first name above the number is where a new entry goes.
    if (!placed && key > std::string_view(out->number)) {
      placed = true;
      out->memberBegin = out->memberEnd = begin;
    }
    keyParts.clear();
    return true;
  }
  void ended(std::string_view value) {
    ++out->members;
    if (!keyIsNumber) return;
    out->path = std::string(value);
    placed = true;
    out->memberBegin = begin;
    out->memberEnd = at;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code& ec) {
    if (depth != 1) return refuse(ec);
    const std::string_view value = whole(valueParts, s);
    own = own && checkLayout && takeQuoted(value);
    ended(value);
    valueParts.clear();
    return true;
  }
  bool on_null(boost::system::error_code& ec) {
    if (depth != 1) return refuse(ec);
    own = false;
    ended({});
    return true;
  }
};

// Parses the lookup's text with `reader`, checking the layout or not.
bool readLookup(indexLookup& found, bool checkLayout, lookupReader& reader) {
  found.path.reset();
  found.members = 0;
  reader.out = &found;
  reader.text = found.text;
  reader.checkLayout = checkLayout;
  return readIndex(found.text, reader);
}

// Finds out whether the lookup's text is in the program's own layout, and
// where the number's member is or goes in it.
void placeMember(indexLookup& found) {
  found.appendAfter = false;
  lookupReader reader;
  // The same text lookUp parsed; no text is no file.
  if (found.text.empty() || !readLookup(found, true, reader) || found.members == 0) {
    found.ownLayout = found.text.empty() || found.text == "{}";
    return;
  }
  found.ownLayout = reader.own && found.text.substr(reader.at) == "\n}";
  if (!reader.placed) {
    found.appendAfter = true;
    found.memberBegin = found.memberEnd = reader.at;
  }
}

}  // namespace

result<archiveMap> archiveStore::archiveIndex() {
  auto content = files->readFile(indexPath);
  if (!content) {
    if (content.error().notFound()) return archiveMap{};
    return content.error();
  }
  archiveMap index;
  mapReader reader;
  reader.index = &index;
  if (!readIndex(*content, reader)) return error(std::string(unreadableIndexMessage));
  return index;
}

result<indexLookup> archiveStore::lookUp(const std::string& number) {
  indexLookup found;
  found.number = number;
  if (auto read = files->readFileInto(indexPath, indexBuffer); !read) {
    if (!read.error().notFound()) return read.error();
    return found;
  }
  found.text = indexBuffer;
  lookupReader reader;
  if (!readLookup(found, false, reader)) return error(std::string(unreadableIndexMessage));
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
  if (index.written) {
    // The text is gone with the write before: read what the file says now.
    TRY_ASSIGN(index, lookUp(index.number));
    if (index.path == path) return {};
  }
  placeMember(index);
  if (index.ownLayout && index.members > 0) {
    // The file is what layOutIndex would write of its entries: the new
    // one's member is spliced in, and the rest is written as it was read,
    // without being joined in memory first.
    std::string member;
    if (index.appendAfter) member.push_back(',');
    member += "\n  ";
    json::appendQuoted(member, index.number);
    member += ": ";
    json::appendQuoted(member, path);
    if (!index.path && !index.appendAfter) member.push_back(',');
    const std::string_view text = index.text;
    const std::string_view pieces[] = {text.substr(0, index.memberBegin), member, text.substr(index.memberEnd)};
    TRY(atomicWrite(*files, indexPath, pieces));
  } else {
    archiveMap entries;
    mapReader reader;
    reader.index = &entries;
    if (!index.text.empty() && !readIndex(index.text, reader)) return error(std::string(unreadableIndexMessage));
    entries[index.number] = path;
    TRY(atomicWrite(*files, indexPath, layOutIndex(entries)));
  }
  // The text no longer is the file's; a later change reads it again.
  index.text = {};
  index.path = path;
  index.written = true;
  return {};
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
