// The echoes of the input in the output documents: the switch types and topology when a section
// tag shares its line with other markup, the Copy section cut at its tags, and bytes that are
// no part of valid UTF-8. Each echo stays well-formed and otherwise holds the input's bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "irt_planner.h"
#include "tests/fuzz/xml_well_formed.h"

namespace {

std::string fixture_text(const char* name) {
  std::ifstream in(std::string(MORVIK_TEST_DATA) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct job_documents {
  int result;
  std::string output;
  std::string errors;
};

job_documents run_buffer_job(const std::string& input, bool preplan) {
  char* out = nullptr;
  char* err = nullptr;
  int out_len = 0;
  int err_len = 0;
  job_documents d;
  d.result = (preplan ? Preplanning : Scheduling)(input.data(), static_cast<int>(input.size()),
                                                  &out, &out_len, &err, &err_len);
  if (out) d.output.assign(out, static_cast<size_t>(out_len));
  if (err) d.errors.assign(err, static_cast<size_t>(err_len));
  irtp_cleanup();
  return d;
}

// Whether every byte beyond ASCII belongs to a valid UTF-8 sequence.
bool valid_utf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// The text between the output's Copy tags (the end tag indented as the section's).
std::string copied(const std::string& output) {
  size_t begin = output.find("<Copy>\n");
  if (begin == std::string::npos) return "(no Copy element)";
  begin += strlen("<Copy>\n");
  size_t end = output.find("  </Copy>\n", begin);
  if (end == std::string::npos) return "(no Copy element)";
  return output.substr(begin, end - begin);
}

// The document with text put in right behind the line of its root's start tag.
std::string with_section(const char* fixture, const std::string& text) {
  std::string input = fixture_text(fixture);
  size_t root = input.find("<IRT_P");
  size_t at = input.find('\n', root) + 1;
  return input.insert(at, text);
}

TEST(OutputEcho, TagsThatShareTheirLineCutTheEchoBehindThem) {
  std::string input = fixture_text("output_echo_tags_share_lines.xml");
  ASSERT_FALSE(input.empty());
  job_documents d = run_buffer_job(input, false);
  ASSERT_EQ(0, d.result);
  const std::string& output = d.output;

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

// A Latin-1 input (well-formed under its declared encoding) had its values escaped while the
// echoed sections carried the raw byte: an output no XML reader takes. The echo now writes such
// a byte as the writer writes it in a value, and the output is valid UTF-8 throughout.
TEST(OutputEcho, ABytePastAsciiThatIsNoUtf8IsEchoedAsItsReference) {
  job_documents d = run_buffer_job(fixture_text("output_latin1_echo.xml"), false);
  ASSERT_EQ(0, d.result) << d.errors;
  EXPECT_TRUE(valid_utf8(d.output));
  EXPECT_EQ(nullptr, xml_fault(d.output.data(), d.output.size(), "IRT_PlanningOutput"));
  EXPECT_NE(std::string::npos,
            d.output.find("<Switch Name=\"S&#xE9;\" Type=\"Device2P\" BridgeDelay=\"2000\"/>"));
  EXPECT_NE(std::string::npos, d.output.find("<Link From=\"S2,1\" To=\"S&#xE9;,0\""));
}

// Both documents' echoes take the same rule: a sequence of valid UTF-8 stays as it is, a lone
// byte becomes its reference, in the preplanning document's Globals and Messages as well.
TEST(OutputEcho, ThePreplanningEchoesTakeTheSameRule) {
  std::string input = fixture_text("driver_preplan.xml");
  size_t globals = input.find("<Globals>\n") + strlen("<Globals>\n");
  input.insert(globals, "    <!-- caf\xC3\xA9 and caf\xE9 -->\n");
  size_t messages = input.find("<Messages>\n") + strlen("<Messages>\n");
  input.insert(messages, "    <!-- \xE2\x82\xAC \xFF\xFE -->\n");
  job_documents d = run_buffer_job(input, true);
  ASSERT_EQ(0, d.result) << d.errors;
  EXPECT_TRUE(valid_utf8(d.output));
  EXPECT_NE(std::string::npos, d.output.find("    <!-- caf\xC3\xA9 and caf&#xE9; -->\n"));
  EXPECT_NE(std::string::npos, d.output.find("    <!-- \xE2\x82\xAC &#xFF;&#xFE; -->\n"));
}

// The Copy section was copied by whole lines: a tag that shared its line with other markup gave
// an output that is not well-formed, lost what followed "<Copy>", or skipped a section behind
// "</Copy>". It is cut at its tags as the other echoes are; a section on lines of its own is
// copied as it always was (its lines ending in a line feed alone), and a first line with markup
// behind text is copied from right behind "<Copy>".
TEST(CopyEcho, IsCutAtItsTags) {
  struct copy_case {
    const char* section;
    const char* copied;
  };
  const copy_case cases[] = {
      {"  <Copy>\n    <a/>\n\t<b>x</b>\n  </Copy>\n", "    <a/>\n\t<b>x</b>\n"},
      {"<Copy>\r\n<a/>\r\n</Copy>\r\n", "<a/>\n"},
      {"<Copy>\n</Copy>\n", ""},
      {"<Copy> text after the tag is dropped\n<a/>\n</Copy> and so after the end\n", "<a/>\n"},
      {"<Copy><a>\n</a>\n</Copy>\n", "<a>\n</a>\n"},
      // Markup behind text on the first line: its tags stay with the copy that closes them.
      {"<Copy>J<P>\n</P></Copy>\n", "J<P>\n</P>\n"},
      {"<Copy>text <a>\n</a>\n</Copy>\n", "text <a>\n</a>\n"},
      // A comment alone, or behind text, stays with the "<Copy>" line as it always did.
      {"<Copy> <!-- a note -->\n<a/>\n</Copy>\n", "<a/>\n"},
      {"<Copy>text <!-- a note -->\n<a/>\n</Copy>\n", "<a/>\n"},
      {"<Copy>\n<a/><b/></Copy>\n", "<a/><b/>\n"},
      {"<Copy><a>x</a></Copy>\n", "<a>x</a>\n"},
      {"<Copy>one line of text</Copy>\n", "one line of text\n"},
      {"<Copy>  </Copy>\n", ""},
      {"<Copy>\n<!-- not the end: </Copy> -->\n</Copy>\n", "<!-- not the end: </Copy> -->\n"},
      {"<Copy>\n<a><!-- a comment\n of two lines </Copy> --></a>\n</Copy>\n",
       "<a><!-- a comment\n of two lines </Copy> --></a>\n"},
      {"<Copy>\n<a><![CDATA[ </Copy> ]]></a></Copy>\n", "<a><![CDATA[ </Copy> ]]></a>\n"},
      {"<Copy>\n<a>caf\xE9</a>\n</Copy>\n", "<a>caf&#xE9;</a>\n"},
  };
  for (const copy_case& c : cases) {
    job_documents d = run_buffer_job(with_section("driver_line.xml", c.section), false);
    ASSERT_EQ(0, d.result) << c.section << d.errors;
    EXPECT_EQ(c.copied, copied(d.output)) << c.section;
    // The well-formedness check knows no CDATA sections.
    if (strstr(c.section, "CDATA")) continue;
    const char* fault = xml_fault(d.output.data(), d.output.size(), "IRT_PlanningOutput");
    EXPECT_EQ(nullptr, fault) << c.section << fault;
  }
}

// Reading goes on right behind "</Copy>" when markup follows it on its line: the section there
// is read, and later notices carry their true line numbers.
TEST(CopyEcho, MarkupBehindTheEndTagIsRead) {
  job_documents d = run_buffer_job(
      with_section("driver_line.xml",
                   "<Copy>\n<a/>\n</Copy><DebugInfo><ShowDuration>true</ShowDuration>"
                   "</DebugInfo>\n"),
      false);
  ASSERT_EQ(0, d.result) << d.errors;
  EXPECT_EQ("<a/>\n", copied(d.output));
  EXPECT_NE(std::string::npos, d.output.find(" Duration=\"")) << d.output;

  d = run_buffer_job(with_section("driver_line.xml", "<Copy><a/></Copy><Bogus/>\n"), false);
  EXPECT_EQ(SYNTAX_ERROR, d.result);
  EXPECT_NE(std::string::npos, d.errors.find("Tag=\"Bogus\" Line=\"4\"")) << d.errors;
}

// The preplanning document copies the same way.
TEST(CopyEcho, ThePreplanningDocumentCopiesTheSameWay) {
  job_documents d =
      run_buffer_job(with_section("driver_preplan.xml", "<Copy><a/>\n<b/></Copy>\n"), true);
  ASSERT_EQ(0, d.result) << d.errors;
  EXPECT_EQ("<a/>\n<b/>\n", copied(d.output));
  EXPECT_EQ(nullptr, xml_fault(d.output.data(), d.output.size(), "IRT_PreplanningOutput"));
}

}  // namespace
