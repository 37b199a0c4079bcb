#include <sys/stat.h>
#include <unistd.h>

#include "files.hpp"

namespace tarvelo::test {

// POSIX renames over an open file without complaint.
std::unique_ptr<openHold> holdOpen(const std::string&, sharing) { return nullptr; }

bool posixRenameRefused(const std::string&) { return false; }
bool moveReplacesWhileSharedForDelete(const std::string&) { return true; }

std::optional<unsigned> permissionBits(const std::string& path) {
  struct stat info {};
  // lstat reports on a link itself, not on what it points to.
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return static_cast<unsigned>(info.st_mode & 07777);
}

bool makeFolderLink(const std::string& target, const std::string& link) {
  return ::symlink(target.c_str(), link.c_str()) == 0;
}

}  // namespace tarvelo::test
