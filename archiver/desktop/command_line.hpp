#pragma once
// Quoting rules for handing texts to other programs. Pure, so that every
// host tests them.

#include <string>
#include <string_view>
#include <vector>

namespace tarvelo {

// One argument quoted by the Windows rules (those of CommandLineToArgvW and
// the C runtime), so that the child receives it unchanged.
std::string windowsQuote(std::string_view argument);
// The program and its arguments joined into one Windows command line.
std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& arguments);

// A PowerShell single-quoted literal. Every character that PowerShell reads
// as a single quote is doubled: the ASCII apostrophe and also U+2018, U+2019,
// U+201A and U+201B, which would otherwise end the literal early.
std::string psQuote(std::string_view text);

// One argument of a desktop entry's Exec key, quoted by the Desktop Entry
// rules; a text for a string value is escaped with desktopEntryString.
std::string desktopExecQuote(std::string_view argument);
std::string desktopEntryString(std::string_view text);

}  // namespace tarvelo
