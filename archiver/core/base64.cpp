#include "base64.hpp"

#include "text.hpp"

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

// What a source gives besides a character.
constexpr int endOfText = -1;
constexpr int notText = -2;

// Base64 text as it stands.
struct plainSource {
  int next(const unsigned char* p, std::size_t n, std::size_t& i) const { return i == n ? endOfText : p[i++]; }
};

// The characters of a JSON string, from after its opening quote to its
// closing one, as a JSON reader unescapes them. Only what can be Base64 is
// read: an escape of a line break, a slash, or a \u escape of an ASCII
// character; any other escape is no Base64, and a raw control character,
// line breaks included, is no JSON.
struct jsonStringSource {
  int next(const unsigned char* p, std::size_t n, std::size_t& i) const {
    if (i == n) return notText;
    const unsigned char c = p[i++];
    if (c == '"') return endOfText;
    if (c < 0x20) return notText;
    if (c != '\\') return c;
    if (i == n) return notText;
    switch (p[i++]) {
      case '/': return '/';
      case 'n': return '\n';
      case 'r': return '\r';
      case 'u': break;
      default: return notText;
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
};

inline bool lineBreak(int c) { return c == '\r' || c == '\n'; }

// Decodes what `source` reads of `p` from `i` on, until it ends, into
// `start`; `i` is left after what was read.
template <class Source>
std::optional<std::size_t> decode(const Source& source, const unsigned char* p, std::size_t n, std::size_t& i,
                                  char* const start) {
  char* o = start;
  std::uint32_t pending = 0;  // sextets of a quantum broken by line breaks
  int have = 0;
  for (;;) {
    if (have == 0) {
      // The fast path: whole quanta without line breaks, escapes or
      // padding. The output has three bytes of slack, so the wide stores
      // stay inside it, and it lies behind what is read.
      while (i + 16 <= n) {
        const std::uint32_t a = quantumAt(p + i);
        const std::uint32_t b = quantumAt(p + i + 4);
        const std::uint32_t c = quantumAt(p + i + 8);
        const std::uint32_t d = quantumAt(p + i + 12);
        if (((a | b | c | d) & invalid) != 0) break;
        store3Wide(o, a);
        store3Wide(o + 3, b);
        store3Wide(o + 6, c);
        store3Wide(o + 9, d);
        o += 12;
        i += 16;
      }
      // Then quantum by quantum, up to the one that needs the slow path.
      while (i + 4 <= n) {
        const std::uint32_t a = quantumAt(p + i);
        if ((a & invalid) != 0) break;
        store3(o, a);
        o += 3;
        i += 4;
      }
    }
    const int c = source.next(p, n, i);
    if (c == endOfText) break;
    if (c == notText) return std::nullopt;
    if (lineBreak(c)) continue;
    if (c == '=') {
      // Padding completes a quantum of two or three sextets, then only line
      // breaks may follow.
      if (have < 2) return std::nullopt;
      int needed = 4 - have - 1;
      for (;;) {
        const int d = source.next(p, n, i);
        if (d == endOfText) break;
        if (d == '=' && needed > 0) {
          --needed;
        } else if (!lineBreak(d)) {
          return std::nullopt;
        }
      }
      if (needed != 0) return std::nullopt;
      *o++ = static_cast<char>(pending >> 16);
      if (have == 3) *o++ = static_cast<char>(pending >> 8);
      return static_cast<std::size_t>(o - start);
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
  return static_cast<std::size_t>(o - start);
}

}  // namespace

std::optional<std::size_t> decodeBase64Into(std::string_view text, char* out) {
  std::size_t i = 0;
  return decode(plainSource{}, reinterpret_cast<const unsigned char*>(text.data()), text.size(), i, out);
}

std::optional<base64Literal> decodeBase64Literal(std::string_view text, std::size_t open, char* out) {
  std::size_t i = open + 1;
  const auto bytes = decode(jsonStringSource{}, reinterpret_cast<const unsigned char*>(text.data()), text.size(), i, out);
  if (!bytes) return std::nullopt;
  return base64Literal{i, *bytes};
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
