#include "archive_request.hpp"

#include <cstring>
#include <functional>

#include "base64.hpp"
#include "json_events.hpp"
#include "quote_header.hpp"

namespace tarvelo {
namespace {

// In the order of the names below.
enum class field { number, pdf, quote };
constexpr std::string_view fieldNames[] = {"number", "pdf", "quote"};

// Longer than any field's name, and than any valid quote number: what is
// longer is kept cut, which still matches none and is still invalid.
constexpr std::size_t nameCap = 16;
constexpr std::size_t numberCap = 100;

// The handler of the body's one reading. It takes the members as the parser
// gives them: `number` into its text; every `pdf` decoded as it arrives,
// whatever its form, into the body's own memory, behind what the parser
// has read, from where the piece of the text that holds the member begins
// (`pieceStart`, set by the feed before each piece); and the events of
// every `quote` to the header's reader. A name of no field, or a value of
// the wrong type, refuses the body.
class bodyReader : public json::handlerBase {
 public:
  explicit bodyReader(char* body) : body_(body) {}

  // Where in the body the piece being given to the parser begins.
  std::size_t pieceStart = 0;

  // Names of the top-level object read so far, and which of them was the
  // last `quote` member's (0 for none).
  std::size_t members() const { return members_; }
  std::size_t quoteMember() const { return quoteMember_; }
  std::string& number() { return number_; }
  // Where the last `pdf` member's bytes lie in the body, and how many.
  std::size_t pdfAt() const { return pdfAt_; }
  std::size_t pdfSize() const { return pdfSize_; }
  quoteHeader header() const { return header_.header(); }

  bool on_object_begin(boost::system::error_code& ec) {
    if (quoteValue_) return forwardContainer([&] { return header_.on_object_begin(ec); });
    // The body is one object; only the editable copy may hold others.
    if (depth_ != 0) return refuse(ec);
    depth_ = 1;
    return true;
  }
  bool on_object_end(std::size_t n, boost::system::error_code& ec) {
    if (quoteValue_) return endContainer([&] { return header_.on_object_end(n, ec); });
    depth_ = 0;
    return true;
  }
  bool on_array_begin(boost::system::error_code& ec) {
    if (quoteValue_) return forwardContainer([&] { return header_.on_array_begin(ec); });
    if (depth_ == 1 && member_ == field::pdf && !inPdfArray_) {
      beginPdf();
      inPdfArray_ = true;
      ++depth_;
      return true;
    }
    return refuse(ec);
  }
  bool on_array_end(std::size_t n, boost::system::error_code& ec) {
    if (quoteValue_) return endContainer([&] { return header_.on_array_end(n, ec); });
    --depth_;
    inPdfArray_ = false;
    pdfAt_ = writeAt_;
    pdfSize_ = written_;
    return true;
  }

  bool on_key_part(boost::json::string_view s, std::size_t n, boost::system::error_code& ec) {
    if (quoteValue_) return header_.on_key_part(s, n, ec);
    json::appendCapped(name_, s, nameCap);
    return true;
  }
  bool on_key(boost::json::string_view s, std::size_t n, boost::system::error_code& ec) {
    if (quoteValue_) return header_.on_key(s, n, ec);
    json::appendCapped(name_, s, nameCap);
    const auto which = json::fieldFor(fieldNames, name_);
    name_.clear();
    if (!which) return refuse(ec);
    member_ = static_cast<field>(*which);
    ++members_;
    if (member_ == field::quote) {
      quoteMember_ = members_;
      header_ = quoteHeaderReader();
      quoteValue_ = true;
    }
    return true;
  }

  bool on_string_part(boost::json::string_view s, std::size_t n, boost::system::error_code& ec) {
    if (quoteValue_) return header_.on_string_part(s, n, ec);
    if (depth_ != 1) return refuse(ec);
    if (!inString_) {
      inString_ = true;
      if (member_ == field::number) number_.clear();
      if (member_ == field::pdf) beginPdf();
    }
    if (member_ == field::number) {
      json::appendCapped(number_, s, numberCap);
      return true;
    }
    return decodePart(s) || refuse(ec);
  }
  bool on_string(boost::json::string_view s, std::size_t n, boost::system::error_code& ec) {
    if (quoteValue_) return scalar(header_.on_string(s, n, ec));
    if (!on_string_part(s, n, ec)) return false;
    inString_ = false;
    if (member_ != field::pdf) return true;
    if (!decoder_.finish()) return refuse(ec);
    pdfAt_ = writeAt_;
    pdfSize_ = written_;
    return true;
  }

  bool on_int64(std::int64_t v, boost::json::string_view s, boost::system::error_code& ec) {
    if (quoteValue_) return scalar(header_.on_int64(v, s, ec));
    return (v >= 0 && v <= 255 && putByte(static_cast<char>(v))) || refuse(ec);
  }
  bool on_uint64(std::uint64_t v, boost::json::string_view s, boost::system::error_code& ec) {
    if (quoteValue_) return scalar(header_.on_uint64(v, s, ec));
    return refuse(ec);
  }
  bool on_double(double v, boost::json::string_view s, boost::system::error_code& ec) {
    if (quoteValue_) return scalar(header_.on_double(v, s, ec));
    return refuse(ec);
  }
  bool on_bool(bool v, boost::system::error_code& ec) {
    if (quoteValue_) return scalar(header_.on_bool(v, ec));
    return refuse(ec);
  }
  bool on_null(boost::system::error_code& ec) {
    if (quoteValue_) return scalar(header_.on_null(ec));
    // The body null has no members, and an array's null is the byte 0.
    if (depth_ == 0) return true;
    if (inPdfArray_) return putByte('\0');
    if (depth_ != 1) return refuse(ec);
    if (member_ == field::number) number_.clear();
    if (member_ == field::pdf) {
      beginPdf();
      pdfAt_ = writeAt_;
      pdfSize_ = 0;
    }
    return true;
  }

 private:
  // A new `pdf` member: its bytes go where the piece that holds it
  // begins. The pieces begin where members do, so an earlier member's
  // text, the editable copy's among them, is never written over.
  void beginPdf() {
    writeAt_ = pieceStart;
    written_ = 0;
    decoder_ = base64Decoder();
  }
  bool decodePart(boost::json::string_view part) {
    const auto n = decoder_.write(std::string_view(part.data(), part.size()), body_ + writeAt_ + written_);
    if (!n) return false;
    written_ += *n;
    return true;
  }
  bool putByte(char byte) {
    if (!inPdfArray_ || depth_ != 2) return false;
    body_[writeAt_ + written_++] = byte;
    return true;
  }

  // The editable copy's events go to its reader until its value ends.
  template <class Event>
  bool forwardContainer(Event event) {
    ++depth_;
    return event();
  }
  template <class Event>
  bool endContainer(Event event) {
    if (--depth_ == 1) quoteValue_ = false;
    return event();
  }
  bool scalar(bool forwarded) {
    if (depth_ == 1) quoteValue_ = false;
    return forwarded;
  }

  char* body_;
  std::size_t depth_ = 0;
  field member_ = field::number;
  std::string name_;
  std::size_t members_ = 0;
  bool inString_ = false;

  std::string number_;

  bool inPdfArray_ = false;
  base64Decoder decoder_;
  std::size_t writeAt_ = 0;
  std::size_t written_ = 0;
  std::size_t pdfAt_ = 0;
  std::size_t pdfSize_ = 0;

  bool quoteValue_ = false;  // the parser is inside a `quote` member's value
  std::size_t quoteMember_ = 0;
  quoteHeaderReader header_;
};

// Gives the body to the parser in pieces that begin where its top-level
// members begin, with each lone surrogate escape read as U+FFFD, as the
// walk over the members finds them; and keeps the extent of the value of
// the member that the reader last took as the editable copy.
struct bodyFeed {
  std::string_view text;
  json::eventParser<bodyReader>& parser;
  std::size_t fed = 0;
  bool ok = true;
  std::size_t walked = 0;       // members the walk found
  std::size_t quoteMember = 0;  // the member whose extent is kept
  std::size_t quoteFrom = 0, quoteTo = 0;

  void feedTo(std::size_t at) {
    if (!ok || at <= fed) return;
    parser.handler().pieceStart = fed;
    ok = parser.write(text.substr(fed, at - fed));
    fed = at;
  }
  bool member(std::size_t from, std::size_t) {
    feedTo(from);
    ++walked;
    return ok;
  }
  void loneSurrogate(std::size_t at) {
    feedTo(at);
    if (!ok) return;
    parser.handler().pieceStart = at;
    ok = parser.writeReplacement();
    fed = at + 6;
  }
  bool value(std::size_t from, std::size_t to) {
    // Read through the value, so that the reader has taken its name.
    feedTo(to);
    if (parser.handler().quoteMember() == walked) {
      quoteMember = walked;
      quoteFrom = from;
      quoteTo = to;
    }
    return ok;
  }
  bool finish() {
    if (!ok) return false;
    parser.handler().pieceStart = fed;
    return parser.finish(text.substr(fed));
  }
};

}  // namespace

result<archiveRequest> decodeArchiveRequest(bodyString body) {
  const std::string_view text(body);
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return error("EOF");
  json::eventParser<bodyReader> parser{bodyReader(body.data())};
  bodyFeed feed{text, parser};
  json::walkMembers(text, feed);
  if (!feed.finish()) return error("json: corpo inválido");
  bodyReader& read = parser.handler();
  // The walk and the parser read one text: they find the same members.
  if (feed.walked != read.members() || feed.quoteMember != read.quoteMember()) {
    return error("json: corpo inválido");
  }

  archiveRequest request;
  request.Number = std::move(read.number());
  request.Header = read.header();
  const std::string_view pdf = text.substr(read.pdfAt(), read.pdfSize());
  const std::string_view quote = text.substr(feed.quoteFrom, feed.quoteTo - feed.quoteFrom);
  // Of the PDF and the editable copy, the larger keeps the body's memory
  // and the smaller is copied out, so that a request holds at most one body
  // and a half: a 20 MiB PDF comes with a small copy, and an 8 MiB quote
  // of many items with a small PDF.
  if (pdf.size() >= quote.size()) {
    request.Quote.assign(quote);
    std::memmove(body.data(), pdf.data(), pdf.size());
    body.resize(pdf.size());
    request.PDF = std::move(body);
  } else {
    request.PDF.assign(pdf);
    std::memmove(body.data(), quote.data(), quote.size());
    body.resize(quote.size());
    request.Quote = std::move(body);
  }
  return request;
}

}  // namespace tarvelo
