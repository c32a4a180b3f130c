#include "windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

TEST(SplitWindowsCommandLineTest, SplitsAsTheCRuntimeDoes) {
  struct Row {
    std::wstring command_line;
    std::vector<std::wstring> texts;
    std::vector<bool> patterns;  // of the arguments after the program's name
  };
  const Row rows[] = {
      {L"vag2wav.exe a b", {L"vag2wav.exe", L"a", L"b"}, {false, false}},
      {L"\"C:\\Program Files\\v.exe\"  -o \"out dir\"\tx",
       {L"C:\\Program Files\\v.exe", L"-o", L"out dir", L"x"},
       {false, false, false}},
      // Backslashes count only before a quote: 2n make n and a quote that opens or closes,
      // 2n+1 make n and a quote; "" inside quotes is a quote.
      {L"v a\\\\b \"c\\\\\" d\\\"e \"f\"\"g\"",
       {L"v", L"a\\\\b", L"c\\", L"d\"e", L"f\"g"},
       {false, false, false, false}},
      // A wildcard makes a pattern, inside quotes too: no Windows name holds one.
      {L"v out\\*.VAGp \"C:\\My Games\\*.VAGp\" a?b \"x\"* plain",
       {L"v", L"out\\*.VAGp", L"C:\\My Games\\*.VAGp", L"a?b", L"x*", L"plain"},
       {true, true, true, true, false}},
      {L"v", {L"v"}, {}},
      {L"v \"\"", {L"v", L""}, {false}},
  };
  for (const Row& row : rows) {
    std::string trace;
    for (const wchar_t c : row.command_line) trace += static_cast<char>(c);
    SCOPED_TRACE(trace);
    const std::vector<CommandLineArgument> split = SplitWindowsCommandLine(row.command_line);
    ASSERT_EQ(split.size(), row.texts.size());
    for (std::size_t i = 0; i < split.size(); ++i) {
      EXPECT_EQ(split[i].text, row.texts[i]) << i;
      if (i > 0) {
        EXPECT_EQ(split[i].pattern, row.patterns[i - 1]) << i;
      }
    }
  }
}

TEST(SplitPatternTest, KeepsTheDirectoryAsWritten) {
  EXPECT_EQ(SplitPattern(L"out\\*.VAGp"),
            std::make_pair(std::wstring(L"out\\"), std::wstring(L"*.VAGp")));
  EXPECT_EQ(SplitPattern(L"a/b/c?"), std::make_pair(std::wstring(L"a/b/"), std::wstring(L"c?")));
  EXPECT_EQ(SplitPattern(L"C:*.wav"), std::make_pair(std::wstring(L"C:"), std::wstring(L"*.wav")));
  EXPECT_EQ(SplitPattern(L"*.wav"), std::make_pair(std::wstring(), std::wstring(L"*.wav")));
}

}  // namespace
}  // namespace platform
