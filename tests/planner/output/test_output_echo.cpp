// The echo of the input's switch types and topology when a section tag shares its line with
// other markup: the echo is cut right behind the tag, so the output stays well-formed and still
// holds the input's bytes of the range unchanged.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "irt_planner.h"

namespace {

std::string fixture_text(const char* name) {
  std::ifstream in(std::string(MORVIK_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(OutputEcho, TagsThatShareTheirLineCutTheEchoBehindThem) {
  std::string input = fixture_text("output_echo_tags_share_lines.xml");
  ASSERT_FALSE(input.empty());
  char* out = nullptr;
  char* err = nullptr;
  int out_len = 0;
  int err_len = 0;
  int result = Scheduling(input.data(), static_cast<int>(input.size()), &out, &out_len, &err,
                          &err_len);
  ASSERT_EQ(0, result);
  ASSERT_NE(nullptr, out);
  std::string output(out, static_cast<size_t>(out_len));
  irtp_cleanup();

  // The input's bytes from behind "<SwitchTypes>" to behind "</Topology>", as they stand.
  size_t begin = input.find("<SwitchTypes>") + strlen("<SwitchTypes>");
  size_t end = input.find("</Topology>") + strlen("</Topology>");
  std::string range = input.substr(begin, end - begin);
  EXPECT_NE(std::string::npos, output.find("  <SwitchTypes>\n" + range + "\n\n  <Messages>"))
      << output;
  // Exactly one <Messages> section: the one the writer makes.
  size_t first = output.find("<Messages>");
  ASSERT_NE(std::string::npos, first);
  EXPECT_EQ(std::string::npos, output.find("<Messages>", first + 1));
}

}  // namespace
