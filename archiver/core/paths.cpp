/*
 * Cleans, joins and splits Windows and POSIX paths as text alone, without asking the file system.
 * The clean, join, base and dir of each namespace forward to one shared template, and a flavour
 * type supplies the separators and the length of the volume prefix. Joining and taking the folder
 * both end in cleanPath, which sets the volume aside, rebuilds the rest element by element and
 * puts the volume back in front. Since nothing is looked up, `..` removes the element before it
 * even where that element is a symbolic link on disk.
 */
#include "paths.hpp"

#include <cstddef>

namespace tarvelo::paths {
namespace {

// The lexical algorithm is shared; a flavour only says what separates
// elements, which separator is written, and where the volume ends.
bool isDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct windowsFlavour {
  static bool isSeparator(char c) { return c == '\\' || c == '/'; }
  static constexpr char separator = '\\';
  static std::size_t volumeLength(std::string_view path) { return windows::volumeName(path).size(); }
  // A relative path must not clean into one that names a drive: `a\..\C:\x`
  // stays relative as `.\C:\x`.
  static void keepRelative(std::string& cleaned) {
    if (cleaned.size() >= 2 && isDriveLetter(cleaned[0]) && cleaned[1] == ':') cleaned.insert(0, ".\\");
  }
};

// With no volume and a single separator, a backslash and a colon are ordinary characters here:
// `C:\x` is one element.
struct posixFlavour {
  static bool isSeparator(char c) { return c == '/'; }
  static constexpr char separator = '/';
  static std::size_t volumeLength(std::string_view) { return 0; }
  static void keepRelative(std::string&) {}
};

template <class F>
std::string withNativeSeparators(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (F::isSeparator(c)) c = F::separator;
  }
  return out;
}

template <class F>
std::string cleanPath(std::string_view original) {
  const std::size_t volLen = F::volumeLength(original);
  const std::string volume = withNativeSeparators<F>(original.substr(0, volLen));
  const std::string_view path = original.substr(volLen);
  if (path.empty()) {
    // A bare UNC volume stays as it is; a bare drive means its current folder.
    if (volLen > 1 && F::isSeparator(original[0]) && F::isSeparator(original[1])) return volume;
    // `C:` becomes `C:.`, and an empty path becomes `.`.
    return volume + ".";
  }

  const bool rooted = F::isSeparator(path[0]);
  const std::size_t n = path.size();
  std::string out;
  out.reserve(n);
  std::size_t r = 0;
  std::size_t dotdot = 0;  // where `..` can no longer back up
  if (rooted) {
    // The root is written at once and dotdot is set past it, so `..` cannot remove it: `/../a`
    // gives `/a`.
    out.push_back(F::separator);
    r = 1;
    dotdot = 1;
  }
  auto endsElement = [&](std::size_t i) { return i == n || F::isSeparator(path[i]); };
  while (r < n) {
    if (F::isSeparator(path[r])) {
      ++r;
    } else if (path[r] == '.' && endsElement(r + 1)) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && endsElement(r + 2)) {
      // Reading path[r + 1] in this test stays in range, since the branch before it has ruled out
      // r + 1 == n.
      r += 2;
      // Backing up removes the last element and then its separator: for `a/b/..`, out goes from
      // `a/b` through `a/` to `a`.
      if (out.size() > dotdot) {
        out.pop_back();
        while (out.size() > dotdot && !F::isSeparator(out.back())) out.pop_back();
        // Drop the separator that ended the kept part, unless it is the root.
        if (out.size() > dotdot && F::isSeparator(out.back())) out.pop_back();
      } else if (!rooted) {
        if (!out.empty()) out.push_back(F::separator);
        out += "..";
        // A `..` that was kept must not be backed over by a later one: `../..` stays whole, while
        // `../a/..` gives `..`.
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back(F::separator);
      for (; r < n && !F::isSeparator(path[r]); ++r) out.push_back(path[r]);
    }
  }
  if (out.empty()) out = ".";
  if (volLen == 0) F::keepRelative(out);
  return volume + out;
}

template <class F>
std::string joinPath(std::initializer_list<std::string_view> elements) {
  std::string joined;
  for (std::string_view element : elements) {
    if (element.empty()) continue;
    // An element that begins with a separator does not start the path over: `a` and `/b` give
    // `a//b`, cleaned to `a/b`.
    if (!joined.empty()) joined.push_back(F::separator);
    joined += element;
  }
  if (joined.empty()) return {};
  return cleanPath<F>(joined);
}

template <class F>
std::string basePath(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && F::isSeparator(path.back())) path.remove_suffix(1);
  if (path.empty()) return std::string(1, F::separator);
  // Trailing separators went first, so `C:\` is measured as `C:`, leaves nothing and yields a
  // single `\`.
  path.remove_prefix(F::volumeLength(path));
  std::size_t i = path.size();
  while (i > 0 && !F::isSeparator(path[i - 1])) --i;
  path.remove_prefix(i);
  if (path.empty()) return std::string(1, F::separator);
  return std::string(path);
}

template <class F>
std::string dirPath(std::string_view path) {
  const std::size_t volLen = F::volumeLength(path);
  // A trailing separator makes the last element empty here, so `a/b/` gives `a/b`, while basePath
  // gives `b`.
  std::size_t i = path.size();
  while (i > volLen && !F::isSeparator(path[i - 1])) --i;
  const std::string volume = withNativeSeparators<F>(path.substr(0, volLen));
  std::string folder = cleanPath<F>(path.substr(volLen, i - volLen));
  if (folder == "." && volLen > 2) return volume;  // the folder of `\\host\share\x`
  return volume + folder;
}

}  // namespace

namespace windows {

bool isSeparator(char c) { return windowsFlavour::isSeparator(c); }

// `C:x` and `\x` are not absolute: the first depends on a current folder, the second on a current
// drive.
bool isAbsolute(std::string_view path) {
  if (path.size() >= 3 && isDriveLetter(path[0]) && path[1] == ':' && isSeparator(path[2])) return true;
  return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
}

// The result is a view into `path`, valid only as long as the text behind it.
std::string_view volumeName(std::string_view path) {
  if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') return path.substr(0, 2);
  // A third separator, as in `\\\x`, means there is no host and so no volume.
  if (path.size() < 3 || !isSeparator(path[0]) || !isSeparator(path[1]) || isSeparator(path[2])) return {};
  auto elementEnd = [&](std::size_t from) {
    while (from < path.size() && !isSeparator(path[from])) ++from;
    return from;
  };
  // `\\host` and then its share; for the device forms `\\.\` and `\\?\` the
  // element after the marker plays the share's part.
  const std::size_t hostEnd = elementEnd(2);
  if (hostEnd >= path.size()) return path;
  const std::size_t shareEnd = elementEnd(hostEnd + 1);
  // An empty share, as in `\\host\`, leaves `\\host` as the volume and the separator as the rest.
  if (shareEnd == hostEnd + 1) return path.substr(0, hostEnd);
  return path.substr(0, shareEnd);
}

std::string clean(std::string_view path) { return cleanPath<windowsFlavour>(path); }
std::string join(std::initializer_list<std::string_view> elements) { return joinPath<windowsFlavour>(elements); }
std::string base(std::string_view path) { return basePath<windowsFlavour>(path); }
std::string dir(std::string_view path) { return dirPath<windowsFlavour>(path); }

}  // namespace windows

namespace posix {

bool isSeparator(char c) { return posixFlavour::isSeparator(c); }
bool isAbsolute(std::string_view path) { return !path.empty() && path[0] == '/'; }
std::string clean(std::string_view path) { return cleanPath<posixFlavour>(path); }
std::string join(std::initializer_list<std::string_view> elements) { return joinPath<posixFlavour>(elements); }
std::string base(std::string_view path) { return basePath<posixFlavour>(path); }
std::string dir(std::string_view path) { return dirPath<posixFlavour>(path); }

}  // namespace posix

}  // namespace tarvelo::paths
