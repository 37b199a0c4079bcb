#include "fs.hpp"

#include "paths.hpp"

namespace tarvelo {
namespace {
constexpr std::uint32_t attributeDirectory = 0x10;     // FILE_ATTRIBUTE_DIRECTORY
constexpr std::uint32_t attributeDevice = 0x40;        // FILE_ATTRIBUTE_DEVICE
constexpr std::uint32_t attributeReparsePoint = 0x400; // FILE_ATTRIBUTE_REPARSE_POINT
constexpr std::uint32_t tagDedup = 0x80000013;         // IO_REPARSE_TAG_DEDUP
constexpr std::uint32_t tagNameSurrogateBit = 0x20000000;  // IsReparseTagNameSurrogate
// IO_REPARSE_TAG_CLOUD to IO_REPARSE_TAG_CLOUD_F: the sixteen tags differ
// only in the bits that this mask clears.
constexpr std::uint32_t tagCloudMask = 0xFFFF0FFF;
constexpr std::uint32_t tagCloud = 0x9000001A;

// A deduplicated file, or a cloud-sync placeholder (OneDrive's Files
// On-Demand, or any other Cloud Files client, kept on the device or online
// only), keeps the file's own name and data: it is the file itself, not a
// name for another entry, and a rename replaces it like any other file.
bool keepsOwnFile(std::uint32_t reparseTag) {
  return reparseTag == tagDedup || (reparseTag & tagCloudMask) == tagCloud;
}
}  // namespace

entryKind classifyWindowsEntry(std::uint32_t attributes, std::uint32_t reparseTag) {
  const bool isFolder = (attributes & attributeDirectory) != 0;
  if ((attributes & attributeReparsePoint) != 0) {
    // Tag 0 is no real tag; Wine reports it for a Unix symlink, so it counts
    // as a link rather than letting a link pass as a plain entry.
    if ((reparseTag & tagNameSurrogateBit) != 0 || reparseTag == 0) return entryKind::link;
    if (isFolder) return entryKind::folder;
    if (keepsOwnFile(reparseTag) && (attributes & attributeDevice) == 0) return entryKind::regularFile;
    return entryKind::other;
  }
  if (isFolder) return entryKind::folder;
  if ((attributes & attributeDevice) != 0) return entryKind::other;
  return entryKind::regularFile;
}

outcome fileSystem::createFolders(const std::string& path) {
  // The levels that are no folder yet, from `path` up to the first that is.
  std::vector<std::string> chain;
  for (std::string level = paths::native::clean(path);;) {
    if (auto kind = query(level); kind && *kind == entryKind::folder) break;
    chain.push_back(level);
    std::string up = paths::native::dir(level);
    if (up == level) break;
    level = std::move(up);
  }
  for (auto level = chain.rbegin(); level != chain.rend(); ++level) {
    outcome created = createFolder(*level);
    if (created) {
      // The new name lives in its parent: until the parent is flushed, a
      // power cut may take the folder back, and everything written into it.
      flushFolder(paths::native::dir(*level));
      continue;
    }
    // A folder made meanwhile is passed; anything else stops here with the
    // creation's own error.
    if (auto kind = query(*level); kind && *kind == entryKind::folder) continue;
    return created.error();
  }
  return {};
}

}  // namespace tarvelo
