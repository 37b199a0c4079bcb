/*
 * Pins the rules that tie a quote number to its folder on disk: which numbers may name a folder,
 * and how a folder's state is read back from its name.
 */
#include "folders.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvelo {
namespace {

TEST(QuoteNumberTest, AcceptsTheRuleAndRefusesDeviceNames) {
  // Device names are refused only as whole names: COM10 and con1 pass, while Com3 and lpt9 below
  // fail in any case. 100 characters is the longest number accepted.
  for (const std::string& number :
       std::vector<std::string>{"1", "A-17_b", std::string(100, '9'), "COM10", "LPT", "CONSOLE", "con1"}) {
    EXPECT_TRUE(validNumber(number)) << number;
  }
  for (const std::string& number :
       std::vector<std::string>{"", std::string(101, '9'), "12/5", "12 5", "12.5", "Orçamento1", "con", "Com3", "lpt9",
                                "NUL", "aux", "prn", "1042\n", "..", "a\\b"}) {
    EXPECT_FALSE(validNumber(number)) << number;
  }
}

TEST(QuoteNumberTest, FolderNamesAreTheNumberWithAStateSuffix) {
  EXPECT_TRUE(validFolderName("1042", "1042"));
  EXPECT_TRUE(validFolderName("1042 - CANCELADO", "1042"));
  EXPECT_TRUE(validFolderName("1042 - DELETADO", "1042"));
  for (const char* name : {"1042-old", "1042 - cancelado", "1042 - CANCELADO ", "10", "", "01042", "AB1"}) {
    // Only "AB1" is checked against "ab1", showing that case must match; the empty name is safe to
    // index, since name[0] is its terminator.
    EXPECT_FALSE(validFolderName(name, name[0] == 'A' ? "ab1" : "1042")) << name;
  }
  EXPECT_EQ(stateOf("1042", "1042"), folderState::active);
  EXPECT_EQ(stateOf("1042 - CANCELADO", "1042"), folderState::cancelled);
  EXPECT_EQ(stateOf("1042 - DELETADO", "1042"), folderState::deleted);
  EXPECT_FALSE(stateOf("1042 - DELETADO ", "1042"));
  EXPECT_FALSE(stateOf("10420", "1042"));
  EXPECT_EQ(suffixOf(folderState::cancelled), " - CANCELADO");
  EXPECT_EQ(suffixOf(folderState::active), "");
  EXPECT_EQ(stateNamed("deleted"), folderState::deleted);
  EXPECT_EQ(stateNamed("cancelled"), folderState::cancelled);
  EXPECT_EQ(stateNamed("active"), folderState::active);
  // State words match exactly, and a folder suffix is not one.
  for (const char* name : {"Cancelled", "canceled", "", "DELETED", " - CANCELADO"}) {
    EXPECT_FALSE(stateNamed(name)) << name;
  }
}

}  // namespace
}  // namespace tarvelo
