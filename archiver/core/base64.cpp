#include "base64.hpp"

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

inline bool lineBreak(unsigned char c) { return c == '\r' || c == '\n'; }

}  // namespace

std::optional<std::size_t> base64Decoder::write(std::string_view piece, char* const start) {
  if (failed_) return std::nullopt;
  const auto fail = [&] {
    failed_ = true;
    return std::nullopt;
  };
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  const std::size_t n = piece.size();
  char* o = start;
  std::size_t i = 0;
  for (;;) {
    if (have_ == 0 && !padded_) {
      // The fast path: whole quanta without line breaks or padding. Each
      // wide store's fourth byte lands where the next store begins, inside
      // the room the caller gives, and behind what was read.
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
      if (i + 4 <= n) {
        const std::uint32_t a = quantumAt(p + i);
        if ((a & invalid) == 0) {
          store3(o, a);
          o += 3;
          i += 4;
          continue;
        }
      }
    }
    if (i == n) break;
    const unsigned char c = p[i++];
    if (lineBreak(c)) continue;
    if (padded_) {
      // Padding completes a quantum of two or three sextets, then only
      // line breaks may follow.
      if (c != '=' || paddingLeft_ == 0) return fail();
      --paddingLeft_;
      continue;
    }
    if (c == '=') {
      if (have_ < 2) return fail();
      *o++ = static_cast<char>(pending_ >> 16);
      if (have_ == 3) *o++ = static_cast<char>(pending_ >> 8);
      padded_ = true;
      paddingLeft_ = 3 - have_;
      have_ = 0;
      pending_ = 0;
      continue;
    }
    const std::uint32_t v = tables.shifted[static_cast<std::size_t>(have_)][c];
    if ((v & invalid) != 0) return fail();
    pending_ |= v;
    if (++have_ == 4) {
      store3(o, pending_);
      o += 3;
      pending_ = 0;
      have_ = 0;
    }
  }
  return static_cast<std::size_t>(o - start);
}

std::optional<std::size_t> decodeBase64Into(std::string_view text, char* out) {
  base64Decoder decoder;
  const auto decoded = decoder.write(text, out);
  if (!decoded || !decoder.finish()) return std::nullopt;
  return decoded;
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
