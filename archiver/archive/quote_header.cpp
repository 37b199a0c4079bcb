/*
 * Picks the top-level type and quote.number out of a stream of parser events, building no tree of
 * the copy. A key event sets member_, the value after it takes that slot in begin, and string
 * pieces then flow into the text that text_ points to. depth_, topObject_ and inQuote_ keep equal
 * names elsewhere in the copy from counting. The header is complete only once the whole value has
 * been read.
 */
#include "quote_header.hpp"

namespace tarvelo {
namespace {

// The order matters: on_key takes index 0 for `type` and any other index at depth 1 for `quote`.
constexpr std::string_view headerFields[] = {"type", "quote"};
constexpr std::string_view quoteFields[] = {"number"};

// Longer than "tarvelo-estimate" and than any valid number: a longer text
// is kept cut, which still matches neither.
constexpr std::size_t headerTextCap = 128;
// Longer than any member name the header has.
constexpr std::size_t nameCap = 16;

}  // namespace

bool quoteHeader::matches(std::string_view quoteNumber) const {
  return wellFormed && type == "tarvelo-estimate" && number == quoteNumber;
}

// Runs before a container raises depth_, so depth_ is that of the surroundings: 0 for the copy
// itself, 1 for the value of `quote`, 2 for the value of `number`.
void quoteHeaderReader::begin(kind k) {
  if (depth_ == 0) {
    // The copy null has no header; anything else but an object has the
    // wrong type.
    topObject_ = k == kind::object;
    if (k != kind::object && k != kind::null) header_.wellFormed = false;
    return;
  }
  if (!namesHeader()) return;
  const slot member = member_;
  member_ = slot::none;
  switch (member) {
    case slot::none: return;
    case slot::type:
    case slot::number: {
      std::string& text = member == slot::type ? header_.type : header_.number;
      // Clearing first lets a later null or empty string erase the text of an earlier duplicate.
      text.clear();
      if (k == kind::string) {
        text_ = &text;
      } else if (k != kind::null) {
        header_.wellFormed = false;
      }
      return;
    }
    case slot::quote:
      // A repeated `quote` starts over: after {"quote":{"number":"7"},"quote":{}} the number is
      // empty, not 7.
      header_.number.clear();
      if (k == kind::object) {
        inQuote_ = true;
      } else if (k != kind::null) {
        header_.wellFormed = false;
      }
      return;
  }
}

bool quoteHeaderReader::on_object_begin(boost::system::error_code&) {
  begin(kind::object);
  ++depth_;
  return true;
}

bool quoteHeaderReader::on_object_end(std::size_t, boost::system::error_code&) {
  // An object closing deeper inside `quote` returns to depth 2 or more and leaves the flag set;
  // only the end of `quote` itself reaches 1.
  if (--depth_ == 1) inQuote_ = false;
  return true;
}

bool quoteHeaderReader::on_array_begin(boost::system::error_code&) {
  begin(kind::array);
  ++depth_;
  return true;
}

bool quoteHeaderReader::on_array_end(std::size_t, boost::system::error_code&) {
  --depth_;
  return true;
}

bool quoteHeaderReader::on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
  if (namesHeader()) json::appendCapped(name_, s, nameCap);
  return true;
}

bool quoteHeaderReader::on_key(boost::json::string_view s, std::size_t n, boost::system::error_code& ec) {
  on_key_part(s, n, ec);
  if (namesHeader()) {
    const auto field = json::fieldFor(depth_ == 1 ? std::span<const std::string_view>(headerFields) : quoteFields, name_);
    member_ = !field ? slot::none : depth_ == 2 ? slot::number : *field == 0 ? slot::type : slot::quote;
  }
  // Names arrive in pieces, so the buffer must be empty before the next one starts.
  name_.clear();
  return true;
}

bool quoteHeaderReader::on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code&) {
  if (!inString_) {
    inString_ = true;
    begin(kind::string);
  }
  if (text_ != nullptr) json::appendCapped(*text_, s, headerTextCap);
  return true;
}

bool quoteHeaderReader::on_string(boost::json::string_view s, std::size_t n, boost::system::error_code& ec) {
  // The last piece takes the same path, so a string delivered whole, even an empty one, still goes
  // through begin.
  on_string_part(s, n, ec);
  inString_ = false;
  text_ = nullptr;
  return true;
}

bool quoteHeaderReader::on_int64(std::int64_t, boost::json::string_view, boost::system::error_code&) {
  // A quote number sent as 12 instead of "12" lands here and spoils the header.
  begin(kind::scalar);
  return true;
}
bool quoteHeaderReader::on_uint64(std::uint64_t, boost::json::string_view, boost::system::error_code&) {
  begin(kind::scalar);
  return true;
}
bool quoteHeaderReader::on_double(double, boost::json::string_view, boost::system::error_code&) {
  begin(kind::scalar);
  return true;
}
bool quoteHeaderReader::on_bool(bool, boost::system::error_code&) {
  begin(kind::scalar);
  return true;
}
bool quoteHeaderReader::on_null(boost::system::error_code&) {
  begin(kind::null);
  return true;
}

bool quoteHeaderMatches(std::string_view quote, std::string_view number) {
  if (quote.size() > maxQuoteBytes) return false;
  quoteHeaderReader reader;
  return json::parseEvents(quote, reader, json::loneSurrogate::readAsReplacement) && reader.header().matches(number);
}

}  // namespace tarvelo
