#include "fs.hpp"

namespace tarvelo {
namespace {
constexpr std::uint32_t attributeDirectory = 0x10;     // FILE_ATTRIBUTE_DIRECTORY
constexpr std::uint32_t attributeDevice = 0x40;        // FILE_ATTRIBUTE_DEVICE
constexpr std::uint32_t attributeReparsePoint = 0x400; // FILE_ATTRIBUTE_REPARSE_POINT
constexpr std::uint32_t tagDedup = 0x80000013;         // IO_REPARSE_TAG_DEDUP
constexpr std::uint32_t tagNameSurrogateBit = 0x20000000;  // IsReparseTagNameSurrogate
}  // namespace

entryKind classifyWindowsEntry(std::uint32_t attributes, std::uint32_t reparseTag) {
  const bool isFolder = (attributes & attributeDirectory) != 0;
  if ((attributes & attributeReparsePoint) != 0) {
    // Tag 0 is no real tag; Wine reports it for a Unix symlink, so it counts
    // as a link rather than letting a link pass as a plain entry.
    if ((reparseTag & tagNameSurrogateBit) != 0 || reparseTag == 0) return entryKind::link;
    if (isFolder) return entryKind::folder;
    if (reparseTag == tagDedup && (attributes & attributeDevice) == 0) return entryKind::regularFile;
    return entryKind::other;
  }
  if (isFolder) return entryKind::folder;
  if ((attributes & attributeDevice) != 0) return entryKind::other;
  return entryKind::regularFile;
}

}  // namespace tarvelo
