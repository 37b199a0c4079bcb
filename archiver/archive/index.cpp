#include "index.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "atomic_file.hpp"
#include "json.hpp"
#include "json_events.hpp"

namespace tarvelo {
namespace {
constexpr std::string_view unreadableIndexMessage = "O índice local de pastas não pôde ser lido.";

// Reads the index, one JSON object whose values are strings or nulls
// (anything else stops the parse), into its members in the file's order.
// A name or value is a view of the text where the parser gives one whole;
// one that held escapes arrives in parts, or whole in the parser's own
// memory, and is gathered at the end of `unescaped`, which was given the
// text's size beforehand: what is unescaped is never longer than its text,
// so the buffer never moves and its views hold. A long history is 100,000
// entries, read on every archive, and on Windows every folder holds
// backslashes: one buffer, each part copied into it once, spares it
// 100,000 allocations.
struct entriesReader : json::handlerBase {
  using entry = std::pair<std::string_view, std::string_view>;
  std::string_view text;
  std::string* unescaped = nullptr;
  std::vector<entry>* entries = nullptr;
  int depth = 0;
  std::string_view key;
  // Where the parts of the name or value being read begin in `unescaped`;
  // none while it has no parts.
  std::optional<std::size_t> partsFrom;

  void gather(boost::json::string_view part) {
    if (!partsFrom) partsFrom = unescaped->size();
    unescaped->append(part.data(), part.size());
  }
  // The whole name or value whose last part is `last`.
  std::string_view whole(boost::json::string_view last) {
    const std::less<const char*> before;
    const bool inText =
        !before(last.data(), text.data()) && !before(text.data() + text.size(), last.data() + last.size());
    if (inText && !partsFrom) return {last.data(), last.size()};
    gather(last);
    const std::size_t from = *partsFrom;
    partsFrom.reset();
    return std::string_view(unescaped->data() + from, unescaped->size() - from);
  }

  bool on_object_begin(boost::system::error_code& ec) { return depth++ == 0 || refuse(ec); }
  bool on_object_end(std::size_t, boost::system::error_code&) {
    --depth;
    return true;
  }
  bool on_array_begin(boost::system::error_code& ec) { return refuse(ec); }
  bool on_array_end(std::size_t, boost::system::error_code& ec) { return refuse(ec); }
  bool on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    gather(s);
    return true;
  }
  bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    key = whole(s);
    return true;
  }
  bool on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
    gather(s);
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code& ec) {
    if (depth != 1) return refuse(ec);
    entries->emplace_back(key, whole(s));
    return true;
  }
  bool on_null(boost::system::error_code& ec) {
    if (depth != 1) return refuse(ec);
    entries->emplace_back(key, std::string_view());
    return true;
  }
  bool on_number_part(boost::json::string_view, boost::system::error_code& ec) { return refuse(ec); }
  bool on_int64(std::int64_t, boost::json::string_view, boost::system::error_code& ec) { return refuse(ec); }
  bool on_uint64(std::uint64_t, boost::json::string_view, boost::system::error_code& ec) { return refuse(ec); }
  bool on_double(double, boost::json::string_view, boost::system::error_code& ec) { return refuse(ec); }
  bool on_bool(bool, boost::system::error_code& ec) { return refuse(ec); }
};

// Reads the entries of `text` in byte order of their names, of
// repeated names the last; false when the text is no index. The program's
// own files are in that order already; any other is sorted.
bool readEntries(std::string_view text, std::string& unescaped, std::vector<entriesReader::entry>& entries) {
  // A member as the program writes one is 40 bytes or more.
  entries.reserve(text.size() / 40);
  unescaped.reserve(text.size());
  entriesReader reader;
  reader.text = text;
  reader.unescaped = &unescaped;
  reader.entries = &entries;
  if (!json::parseEvents(text, reader)) return false;
  using entry = entriesReader::entry;
  const auto byName = [](const entry& a, const entry& b) { return a.first < b.first; };
  const auto outOfOrder = [](const entry& a, const entry& b) { return a.first >= b.first; };
  if (std::adjacent_find(entries.begin(), entries.end(), outOfOrder) != entries.end()) {
    std::stable_sort(entries.begin(), entries.end(), byName);
    // Of each run of one name, the last read is the one kept.
    std::vector<entry> last;
    last.reserve(entries.size());
    for (const auto& e : entries) {
      if (!last.empty() && last.back().first == e.first) {
        last.back() = e;
      } else {
        last.push_back(e);
      }
    }
    entries = std::move(last);
  }
  return true;
}

// The entry of `name` in entries in byte order, or where it would go.
template <class Entries>
auto entryOf(Entries& entries, std::string_view name) {
  return std::lower_bound(entries.begin(), entries.end(), name,
                          [](const entriesReader::entry& e, std::string_view n) { return e.first < n; });
}

}  // namespace

// The file's text, and its entries as views of that text, of `unescaped`
// for a name or value that held escapes, or of `kept` for what the request
// itself sets.
struct indexFile::state {
  std::string text;  // archives.json, empty when there is none
  std::string unescaped;
  std::deque<std::string> kept;
  std::vector<entriesReader::entry> entries;
};

indexFile::indexFile(std::unique_ptr<state> read) : read_(std::move(read)) {}
indexFile::indexFile(indexFile&&) noexcept = default;
indexFile& indexFile::operator=(indexFile&&) noexcept = default;
indexFile::~indexFile() = default;

result<indexFile> indexFile::load(fileSystem& fs, const std::string& path) {
  auto read = std::make_unique<state>();
  auto content = fs.readFile(path);
  if (!content) {
    if (content.error().notFound()) return indexFile(std::move(read));
    return content.error();
  }
  read->text = std::move(*content);
  if (!readEntries(read->text, read->unescaped, read->entries)) return error(std::string(unreadableIndexMessage));
  return indexFile(std::move(read));
}

std::optional<std::string> indexFile::find(std::string_view number) const {
  const auto at = entryOf(read_->entries, number);
  if (at == read_->entries.end() || at->first != number) return std::nullopt;
  return std::string(at->second);
}

void indexFile::set(std::string_view number, std::string_view folder) {
  const std::string_view value = read_->kept.emplace_back(folder);
  const auto at = entryOf(read_->entries, number);
  if (at != read_->entries.end() && at->first == number) {
    at->second = value;
  } else {
    read_->entries.emplace(at, read_->kept.emplace_back(number), value);
  }
}

outcome indexFile::save(fileSystem& fs, const std::string& path) const {
  return atomicWrite(fs, path, json::indented(read_->entries));
}

}  // namespace tarvelo
