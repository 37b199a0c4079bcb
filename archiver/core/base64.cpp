#include "base64.hpp"

#include "text.hpp"

#include <emmintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace tarvelo {
namespace {

constexpr std::uint32_t invalid = 0xFF000000u;

constexpr int sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// One table per position in a quantum, each holding the sextet already
// shifted into place, so four lookups and three ORs give three bytes. Any
// character outside the alphabet sets the top byte, which one test catches.
struct decodeTables {
  std::array<std::array<std::uint32_t, 256>, 4> shifted{};
  constexpr decodeTables() {
    for (unsigned c = 0; c < 256; ++c) {
      const int v = sextet(static_cast<unsigned char>(c));
      for (unsigned position = 0; position < 4; ++position) {
        shifted[position][c] = v < 0 ? invalid : static_cast<std::uint32_t>(v) << (18 - 6 * position);
      }
    }
  }
};
constexpr decodeTables tables;

inline std::uint32_t quantumAt(const unsigned char* p) {
  return tables.shifted[0][p[0]] | tables.shifted[1][p[1]] | tables.shifted[2][p[2]] | tables.shifted[3][p[3]];
}

inline void store3(char* o, std::uint32_t v) {
  o[0] = static_cast<char>(v >> 16);
  o[1] = static_cast<char>(v >> 8);
  o[2] = static_cast<char>(v);
}

// Writes the three bytes of `v` and one byte of garbage after them, which
// the next store overwrites. REQUIRES: one writable byte past the three.
inline void store3Wide(char* o, std::uint32_t v) {
  const std::uint32_t bytes = __builtin_bswap32(v << 8);
  std::memcpy(o, &bytes, 4);
}

// Decodes whole quanta of plain Base64 from `i` on into `o`, up to the
// first quantum with any other character (line breaks, escapes, padding),
// where `i` is left. The output has three bytes of slack, so the wide
// stores stay inside it, and it lies behind what is read.
[[gnu::always_inline]] inline std::size_t decodeQuanta(const unsigned char* p, std::size_t n, std::size_t& i,
                                                       char* const o) {
  std::size_t out = 0;
  while (i + 16 <= n) {
    const std::uint32_t a = quantumAt(p + i);
    const std::uint32_t b = quantumAt(p + i + 4);
    const std::uint32_t c = quantumAt(p + i + 8);
    const std::uint32_t d = quantumAt(p + i + 12);
    if (((a | b | c | d) & invalid) != 0) break;
    store3Wide(o + out, a);
    store3Wide(o + out + 3, b);
    store3Wide(o + out + 6, c);
    store3Wide(o + out + 9, d);
    out += 12;
    i += 16;
  }
  while (i + 4 <= n) {
    const std::uint32_t a = quantumAt(p + i);
    if ((a & invalid) != 0) break;
    store3(o + out, a);
    out += 3;
    i += 4;
  }
  return out;
}

inline bool lineBreak(int c) { return c == '\r' || c == '\n'; }

}  // namespace

std::optional<std::size_t> decodeBase64Into(std::string_view text, char* const out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  char* o = out;
  std::uint32_t pending = 0;  // sextets of a quantum broken by line breaks
  int have = 0;
  for (;;) {
    if (have == 0) o += decodeQuanta(p, n, i, o);
    if (i == n) break;
    const unsigned char c = p[i++];
    if (lineBreak(c)) continue;
    if (c == '=') {
      // Padding completes a quantum of two or three sextets, then only line
      // breaks may follow.
      if (have < 2) return std::nullopt;
      int needed = 4 - have - 1;
      for (; i < n; ++i) {
        if (p[i] == '=' && needed > 0) {
          --needed;
        } else if (!lineBreak(p[i])) {
          return std::nullopt;
        }
      }
      if (needed != 0) return std::nullopt;
      *o++ = static_cast<char>(pending >> 16);
      if (have == 3) *o++ = static_cast<char>(pending >> 8);
      return static_cast<std::size_t>(o - out);
    }
    const std::uint32_t v = tables.shifted[static_cast<std::size_t>(have)][c];
    if ((v & invalid) != 0) return std::nullopt;
    pending |= v;
    if (++have == 4) {
      store3(o, pending);
      o += 3;
      pending = 0;
      have = 0;
    }
  }
  if (have != 0) return std::nullopt;
  return static_cast<std::size_t>(o - out);
}

namespace {

// What a JSON string gives besides a character.
constexpr int endOfText = -1;
constexpr int notText = -2;

// The next character of a JSON string at `i`, which is left after it, as a
// JSON reader unescapes it; endOfText at the closing quote. Only what can be
// Base64 is read: an escape of a line break, a slash, or a \u escape of an
// ASCII character; any other escape is no Base64, and a raw control
// character, line breaks included, is no JSON.
int jsonCharacter(const unsigned char* p, std::size_t n, std::size_t& i) {
  if (i == n) return notText;
  const unsigned char c = p[i++];
  if (c == '"') return endOfText;
  if (c < 0x20) return notText;
  if (c != '\\') return c;
  if (i == n) return notText;
  switch (p[i++]) {
    case '/':
      return '/';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 'u':
      break;
    default:
      return notText;
  }
  if (n - i < 4) return notText;
  int code = 0;
  for (int k = 0; k < 4; ++k) {
    const int digit = hexValue(p[i++]);
    if (digit < 0) return notText;
    code = code * 16 + digit;
  }
  return code < 0x80 ? code : notText;
}

// Characters staged at a time for a JSON literal's decoding: small enough
// to stay in the nearest cache.
constexpr std::size_t stageSize = 4096;

}  // namespace

std::optional<base64Literal> decodeBase64Literal(std::string_view text, std::size_t open, char* const out) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = open + 1;
  // Straight from the text, up to the first quantum that is not plain
  // Base64 save for line breaks between quanta, as MIME and PEM place them:
  // all of such a literal but its last quantum.
  char* o = out;
  for (;;) {
    o += decodeQuanta(p, n, i, o);
    if (n - i < 2 || p[i] != '\\' || (p[i + 1] != 'n' && p[i + 1] != 'r')) break;
    i += 2;
  }

  // The rest through a small stage: the literal as a JSON reader unescapes
  // it, line breaks left out, decoded whole quanta at a time. Sixteen
  // characters are copied at once up to the next escape, so an escape
  // inside a quantum (a `\/`) costs a few instructions, not a slow path for
  // the quantum.
  alignas(16) unsigned char stage[stageSize + 16];
  std::size_t staged = 0;
  bool padded = false;  // whether a quantum with padding was decoded
  const auto flush = [&](std::size_t upTo) {
    if (upTo == 0) return true;
    if (padded) return false;
    const auto bytes = decodeBase64Into(std::string_view(reinterpret_cast<const char*>(stage), upTo), o);
    if (!bytes) return false;
    padded = *bytes != upTo / 4 * 3;
    o += *bytes;
    std::memmove(stage, stage + upTo, staged - upTo);
    staged -= upTo;
    return true;
  };
  for (;;) {
    if (staged >= stageSize && !flush(staged / 4 * 4)) return std::nullopt;
    if (n - i >= 16 && p[i] != '\\') {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(stage + staged), block);
      const __m128i quote = _mm_cmpeq_epi8(block, _mm_set1_epi8('"'));
      const __m128i backslash = _mm_cmpeq_epi8(block, _mm_set1_epi8('\\'));
      const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block);
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), control)));
      if (mask == 0) {
        staged += 16;
        i += 16;
        continue;
      }
      const auto plain = static_cast<unsigned>(__builtin_ctz(mask));
      staged += plain;
      i += plain;
    } else if (i < n && p[i] != '\\' && p[i] != '"' && p[i] >= 0x20) {
      stage[staged++] = p[i++];
      continue;
    }
    const int c = jsonCharacter(p, n, i);
    if (c == endOfText) break;
    if (c == notText) return std::nullopt;
    if (!lineBreak(c)) stage[staged++] = static_cast<unsigned char>(c);
  }
  if (!flush(staged)) return std::nullopt;
  return base64Literal{i, static_cast<std::size_t>(o - out)};
}

std::string encodeBase64Url(std::string_view bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out.push_back(alphabet[v >> 18 & 63]);
    out.push_back(alphabet[v >> 12 & 63]);
    out.push_back(alphabet[v >> 6 & 63]);
    out.push_back(alphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const unsigned v = byte(i) << 16;
    out.push_back(alphabet[v >> 18 & 63]);
    out.push_back(alphabet[v >> 12 & 63]);
  } else if (rest == 2) {
    const unsigned v = byte(i) << 16 | byte(i + 1) << 8;
    out.push_back(alphabet[v >> 18 & 63]);
    out.push_back(alphabet[v >> 12 & 63]);
    out.push_back(alphabet[v >> 6 & 63]);
  }
  return out;
}

}  // namespace tarvelo
