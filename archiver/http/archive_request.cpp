#include "archive_request.hpp"

#include <emmintrin.h>

#include <cstring>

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

// Reading the PDF's own literal, the one value that is large: it is read
// straight from the body and decoded into the body's memory at `out`,
// which lies before the literal, so that the bytes are written behind what
// was read and no second buffer is needed. Each form is checked as JSON
// and as a PDF at once: an escape or a number that a valid JSON text may
// hold but that gives no Base64 character or byte fails as a wrong PDF
// would. Either gives where the literal ended and how many bytes it gave.
using literalRead = base64Literal;

// The fast reading of a byte array, sixteen bytes at a time: vectors of
// the digits each byte and the three before it hold, so that the value a
// comma ends is read where the comma stands, whatever block its digits
// began in, and one block's reading waits for no other's.
inline __m128i loadAt(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline unsigned maskOf(__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }

// Each byte's digit value, and in `isDigit` which bytes are digits.
inline __m128i digitsOf(__m128i block, __m128i& isDigit) {
  const __m128i d = _mm_sub_epi8(block, _mm_set1_epi8('0'));
  isDigit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  return _mm_and_si128(d, isDigit);
}

// The byte of three digits in each lane, and the lanes where they make
// more than 255. Products by shifts of 16-bit lanes, which carry nothing
// into the next byte for values this small (hundreds clamped to 3).
inline __m128i byteOf(__m128i units, __m128i tens, __m128i hundreds, __m128i& over) {
  const __m128i lowTwo = _mm_add_epi8(units, _mm_add_epi8(_mm_slli_epi16(tens, 3), _mm_slli_epi16(tens, 1)));
  const __m128i h = _mm_min_epu8(hundreds, _mm_set1_epi8(3));
  const __m128i lowOver55 = _mm_cmpeq_epi8(_mm_max_epu8(lowTwo, _mm_set1_epi8(56)), lowTwo);
  over =
      _mm_or_si128(_mm_cmpeq_epi8(h, _mm_set1_epi8(3)), _mm_and_si128(_mm_cmpeq_epi8(h, _mm_set1_epi8(2)), lowOver55));
  const __m128i h100 = _mm_add_epi8(_mm_add_epi8(_mm_slli_epi16(h, 6), _mm_slli_epi16(h, 5)), _mm_slli_epi16(h, 2));
  return _mm_add_epi8(lowTwo, h100);
}

// From the value that starts at `i` (after a comma, the bracket or white
// space), every value ended by a comma, as JSON.stringify writes a byte
// array, for as long as the text is nothing but values of one to three
// digits without a leading zero and commas. Leaves `i` at the start of the
// first value not read, for the plain reading. Reads three bytes before
// `i`; writes up to five bytes past the values read, which the output's
// lag behind the text allows.
void readByteRun(const unsigned char* p, std::size_t n, std::size_t& i, char* out, std::size_t& count) {
  std::size_t block = i, written = count;
  while (n - block >= 16 && block >= 3) {
    __m128i is0, is1, is2, is3;
    const __m128i b0 = loadAt(p + block);
    const __m128i b1 = loadAt(p + block - 1);
    digitsOf(b0, is0);
    const __m128i d1 = digitsOf(b1, is1);
    const __m128i d2 = digitsOf(loadAt(p + block - 2), is2);
    const __m128i d3 = digitsOf(loadAt(p + block - 3), is3);
    // At each comma, the value it ends: units, tens and hundreds from the
    // three bytes before it.
    const __m128i comma = _mm_cmpeq_epi8(b0, _mm_set1_epi8(','));
    __m128i over;
    const __m128i values = byteOf(d1, _mm_and_si128(d2, is2), _mm_and_si128(d3, _mm_and_si128(is2, is3)), over);
    // What refuses the block: anything but digits and commas, a value that
    // is empty, over 255, of four digits, or with a leading zero.
    const __m128i other = _mm_andnot_si128(_mm_or_si128(is0, comma), _mm_set1_epi8(-1));
    const __m128i empty = _mm_andnot_si128(is1, comma);
    const __m128i fourDigits = _mm_and_si128(_mm_and_si128(is0, is1), _mm_and_si128(is2, is3));
    const __m128i leadingZero = _mm_andnot_si128(is2, _mm_and_si128(is0, _mm_cmpeq_epi8(b1, _mm_set1_epi8('0'))));
    const __m128i bad = _mm_or_si128(_mm_or_si128(other, empty),
                                     _mm_or_si128(_mm_and_si128(comma, over), _mm_or_si128(fourDigits, leadingZero)));
    if (maskOf(bad) != 0) break;
    alignas(16) unsigned char byte[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(byte), values);
    // Five values without a branch, as most blocks hold four or five; the
    // rest of a block of short values after them.
    const unsigned commas = maskOf(comma);
    unsigned rest = commas;
    for (unsigned k = 0; k < 5; ++k) {
      out[written + k] = static_cast<char>(byte[__builtin_ctz(rest | 0x8000u)]);
      rest &= rest - 1;
    }
    for (unsigned k = 5; rest != 0; ++k, rest &= rest - 1) {
      out[written + k] = static_cast<char>(byte[__builtin_ctz(rest)]);
    }
    const __m128i sums = _mm_sad_epu8(_mm_and_si128(comma, _mm_set1_epi8(1)), _mm_setzero_si128());
    written += static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    if (commas != 0) {
      count = written;
      i = block + 32 - static_cast<unsigned>(__builtin_clz(commas));
    }
    block += 16;
  }
}

// A JSON array of byte values at `open`: integers from 0 to 255 as JSON
// writes them (no leading zero, -0 being 0), and null for 0. One byte is
// written for at least two characters read.
std::optional<literalRead> readPdfBytes(std::string_view text, std::size_t open, char* out) {
  const std::size_t n = text.size();
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto digit = [&](std::size_t at) { return at < n && p[at] >= '0' && p[at] <= '9'; };
  // A number that goes on with a fraction or an exponent is no integer.
  const auto ends = [&](std::size_t at) { return !digit(at) && (at >= n || (p[at] != '.' && (p[at] | 0x20) != 'e')); };
  std::size_t i = open + 1, count = 0;
  const auto skip = [&] { i = json::skipSpace(text, i); };
  skip();
  if (i < n && text[i] == ']') return literalRead{i + 1, 0};
  for (;;) {
    readByteRun(p, n, i, out, count);
    // Any other value, and the last.
    skip();
    unsigned value = 0;
    if (text.substr(i, 4) == "null") {
      i += 4;
    } else {
      if (i < n && p[i] == '-') {
        if (text.substr(i, 2) != "-0") return std::nullopt;
        ++i;
      }
      if (!digit(i)) return std::nullopt;
      if (p[i] == '0') {
        ++i;
      } else {
        for (int k = 0; k < 3 && digit(i); ++k) value = value * 10 + (p[i++] - '0');
      }
      if (value > 255 || !ends(i)) return std::nullopt;
    }
    out[count++] = static_cast<char>(value);
    skip();
    if (i >= n) return std::nullopt;
    if (text[i] == ']') return literalRead{i + 1, count};
    if (text[i] != ',') return std::nullopt;
    ++i;
    skip();
  }
}

// The handler of the body's one reading. It takes the members as the
// parser gives them: `number` into its text; the events of every `quote`
// to the header's reader; and of `pdf` a null, which is all the parser sees
// of a PDF's literal once the feed has read it itself (tookPdf). A name of
// no field, or a value of the wrong type, refuses the body.
class bodyReader : public json::handlerBase {
 public:
  // Names of the top-level object read so far, and which of them was the
  // last `quote` member's (0 for none).
  std::size_t members() const { return members_; }
  std::size_t quoteMember() const { return quoteMember_; }
  // Whether the parser is inside the editable copy.
  bool readsCopy() const { return quoteValue_; }
  // Whether the value the parser reads next is the PDF's.
  bool readsPdf() const { return depth_ == 1 && member_ == field::pdf && !quoteValue_; }
  // The PDF's literal was read in place of the parser: its `bytes` are at
  // `at` in the body, and the null that the parser is given for it says so.
  void tookPdf(std::size_t at, std::size_t bytes) {
    taken_ = true;
    pdfAt_ = at;
    pdfSize_ = bytes;
  }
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
    return refuse(ec);
  }
  bool on_array_end(std::size_t n, boost::system::error_code& ec) {
    if (quoteValue_) return endContainer([&] { return header_.on_array_end(n, ec); });
    return refuse(ec);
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
    if (depth_ != 1 || member_ != field::number) return refuse(ec);
    if (!inString_) number_.clear();
    inString_ = true;
    json::appendCapped(number_, s, numberCap);
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t n, boost::system::error_code& ec) {
    if (quoteValue_) return scalar(header_.on_string(s, n, ec));
    if (depth_ != 1 || member_ != field::number) return refuse(ec);
    if (!inString_) number_.clear();
    inString_ = false;
    json::appendCapped(number_, s, numberCap);
    return true;
  }

  bool on_int64(std::int64_t v, boost::json::string_view s, boost::system::error_code& ec) {
    if (quoteValue_) return scalar(header_.on_int64(v, s, ec));
    return refuse(ec);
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
    // The body null has no members.
    if (depth_ == 0) return true;
    if (member_ == field::number) number_.clear();
    if (member_ == field::pdf && !taken_) pdfSize_ = 0;
    taken_ = false;
    return true;
  }

 private:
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

  std::size_t depth_ = 0;
  field member_ = field::number;
  std::string name_;
  std::size_t members_ = 0;
  bool inString_ = false;
  std::string number_;
  bool taken_ = false;
  std::size_t pdfAt_ = 0;
  std::size_t pdfSize_ = 0;
  bool quoteValue_ = false;  // the parser is inside a `quote` member's value
  std::size_t quoteMember_ = 0;
  quoteHeaderReader header_;
};

// Gives the body to the parser as the walk over its top-level members goes,
// each lone surrogate escape read as U+FFFD, every PDF literal read by
// itself in place of the parser; and keeps the extent of the value of the
// member that the reader last took as the editable copy.
struct bodyFeed {
  std::string_view text;
  char* body;
  json::eventParser<bodyReader>& parser;
  std::size_t fed = 0;
  bool ok = true;
  std::size_t walked = 0;       // members the walk found
  std::size_t memberAt = 0;     // where the member being walked begins
  std::size_t quoteMember = 0;  // the member whose extent is kept
  std::size_t quoteFrom = 0, quoteTo = 0;

  void feedTo(std::size_t at) {
    if (!ok || at <= fed) return;
    ok = parser.write(text.substr(fed, at - fed));
    fed = at;
  }
  bool member(std::size_t from, std::size_t) {
    feedTo(from);
    memberAt = from;
    ++walked;
    return ok;
  }
  std::size_t valueAt(std::size_t from) {
    // Read through the name, so that the reader knows whose value this is.
    feedTo(from);
    if (!ok || !parser.handler().readsPdf() || from >= text.size()) return 0;
    if (text[from] != '"' && text[from] != '[') return 0;
    // The bytes go where the member begins: behind the literal, and after
    // every earlier member's text, the editable copy's among them.
    const auto read = text[from] == '"' ? decodeBase64Literal(text, from, body + memberAt)
                                        : readPdfBytes(text, from, body + memberAt);
    if (!read) {
      ok = false;
      return text.size();
    }
    parser.handler().tookPdf(memberAt, read->bytes);
    ok = parser.write("null");
    fed = read->end;
    return read->end;
  }
  // A long string inside the editable copy, valid as JSON: the copy is
  // kept as the body holds it, and its header reads no text that long, so
  // the parser is given an empty string in its place and spared the
  // unescaping of a long note.
  bool longString(std::size_t from, std::size_t to) {
    feedTo(from);
    if (!ok || !parser.handler().readsCopy()) return false;
    ok = parser.write("\"\"");
    fed = to;
    return true;
  }
  void loneSurrogate(std::size_t at) {
    feedTo(at);
    ok = ok && parser.writeReplacement();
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
  bool finish() { return ok && parser.finish(text.substr(fed)); }
};

}  // namespace

result<archiveRequest> decodeArchiveRequest(bodyString body) {
  const std::string_view text(body);
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return error("EOF");
  json::eventParser<bodyReader> parser{bodyReader()};
  bodyFeed feed{text, body.data(), parser};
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
