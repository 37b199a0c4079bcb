#pragma once
// Reading the editable copy's header from the parser's events of the copy,
// by the rule of every record (json::fieldFor), leniently: members of no
// field are passed over, so a quote of 60,000 line items costs its events
// and no copy. The archive body's reader hands it the copy's events as it
// reads the body, so the copy is read once; a copy alone is read by
// quoteHeaderMatches.

#include <string>

#include "json_events.hpp"
#include "quote.hpp"

namespace tarvelo {

// A handler for the events of one JSON value, the editable copy, that keeps
// its header. A member of the wrong JSON type spoils the header whatever
// follows; of repeated members the last one counts.
class quoteHeaderReader : public json::handlerBase {
 public:
  bool on_object_begin(boost::system::error_code&);
  bool on_object_end(std::size_t, boost::system::error_code&);
  bool on_array_begin(boost::system::error_code&);
  bool on_array_end(std::size_t, boost::system::error_code&);
  bool on_key_part(boost::json::string_view s, std::size_t, boost::system::error_code&);
  bool on_key(boost::json::string_view s, std::size_t, boost::system::error_code&);
  bool on_string_part(boost::json::string_view s, std::size_t, boost::system::error_code&);
  bool on_string(boost::json::string_view s, std::size_t, boost::system::error_code&);
  bool on_int64(std::int64_t, boost::json::string_view, boost::system::error_code&);
  bool on_uint64(std::uint64_t, boost::json::string_view, boost::system::error_code&);
  bool on_double(double, boost::json::string_view, boost::system::error_code&);
  bool on_bool(bool, boost::system::error_code&);
  bool on_null(boost::system::error_code&);

  // The header of the value whose events were given.
  quoteHeader header() const { return header_; }

 private:
  enum class kind { object, array, string, scalar, null };
  // Which header member the value being read sets.
  enum class slot { none, type, quote, number };

  // A value of `k` begins where the reader stands.
  void begin(kind k);
  // Whether the name being read may name a header member.
  bool namesHeader() const { return (depth_ == 1 && topObject_) || (depth_ == 2 && inQuote_); }

  quoteHeader header_{true, {}, {}};
  std::size_t depth_ = 0;   // containers open around the reader
  bool topObject_ = false;  // the copy is an object
  bool inQuote_ = false;    // the open object at depth 2 is the copy's `quote`
  slot member_ = slot::none;
  std::string name_;
  std::string* text_ = nullptr;  // the header text that the string being read sets
  bool inString_ = false;
};

// True when the editable copy, at most maxQuoteBytes, is a JSON object
// {"type":"tarvelo-estimate","quote":{"number":<number>}}: member names in
// any case, other members ignored, `type` and `number` absent, null or text.
bool quoteHeaderMatches(std::string_view quote, std::string_view number);

}  // namespace tarvelo
