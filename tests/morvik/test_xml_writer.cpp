// XML writer: the header, the four end modes and "/>" after an attribute's blank, indentation
// (a tab per four levels, then two blanks per level), end tags and blank lines, int lists,
// escaping of values, long pieces, raw output, closing on destruction, stream output and its
// error state.
#include <gtest/gtest.h>

#include "support/scratch_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Morvik/assertion.h"
#include "Morvik/xml_writer.h"
#include "support/check_hook.h"

using namespace morvik;

namespace {

using check_failed = morvik_test::failed_check;

const std::string HEADER = "<?xml version=\"1.0\"?>\n";

// The memory text after the header.
std::string body(const xml_writer& w) {
  char* text = nullptr;
  int length = -1;
  w.get_output(&text, &length);
  std::string all(text, (size_t)length);
  free(text);
  EXPECT_EQ(all.compare(0, HEADER.size(), HEADER), 0) << all;
  return all.substr(HEADER.size());
}

// Everything written to a stream, read back from its start.
std::string contents(FILE* f) {
  fflush(f);
  std::string all;
  std::rewind(f);
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
  return all;
}

class XmlWriter : public ::testing::Test {
 protected:
  morvik_test::scoped_throwing_hook m_hook;
};

}  // namespace

TEST_F(XmlWriter, NewMemoryWriterHoldsTheHeaderOnly) {
  xml_writer w;
  char* text = nullptr;
  int length = 0;
  w.get_output(&text, &length);
  EXPECT_EQ(std::string(text, (size_t)length), HEADER);
  free(text);
  EXPECT_STREQ(w.top_name(), "dummy");
}

struct end_mode_case {
  int mode;
  bool with_attribute;
  const char* expected;  // after the header, once the element is ended
};

class XmlWriterEndModes : public XmlWriter, public ::testing::WithParamInterface<end_mode_case> {};

TEST_P(XmlWriterEndModes, StartTagEndingAndItsEnd) {
  const end_mode_case& c = GetParam();
  xml_writer w;
  const char* name = c.mode == xml_writer::QUESTION_TAG ? "?pi" : "Root";
  if (c.with_attribute)
    w.start_element_attr(name, "a", "1", c.mode);
  else
    w.start_element(name, c.mode);
  if (c.mode != xml_writer::EMPTY_TAG) {
    EXPECT_TRUE(w.current_is(name));
    w.end_element();
  }
  EXPECT_STREQ(w.top_name(), "dummy");
  EXPECT_EQ(body(w), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, XmlWriterEndModes,
    ::testing::Values(end_mode_case{0, false, "<Root />\n"},
                      end_mode_case{0, true, "<Root a=\"1\" />\n"},
                      end_mode_case{1, false, "<Root>\n</Root>\n"},
                      end_mode_case{1, true, "<Root a=\"1\">\n</Root>\n"},
                      end_mode_case{2, false, "<Root/>\n"},
                      end_mode_case{2, true, "<Root a=\"1\"/>\n"},
                      end_mode_case{3, false, "<?pi ?>\n"},
                      // The attribute form completes the instruction but stays on the stack.
                      end_mode_case{3, true, "<?pi a=\"1\"?>\n</?pi>\n"}));

TEST_F(XmlWriter, AttributeKeepsItsBlankBeforeTheEmptyTagEnd) {
  xml_writer w;
  w.start_element("Root", xml_writer::OPEN_TAG);
  w.attribute("a", 1);
  w.attribute("b", true);
  w.attribute("c", "x");
  w.end_element();
  EXPECT_EQ(body(w), "<Root a=\"1\" b=\"true\" c=\"x\" />\n");
}

TEST_F(XmlWriter, IndentationIsATabPerFourLevelsThenTwoBlanks) {
  const char* expected[] = {"", "  ", "    ", "      ", "\t", "\t  ", "\t    ", "\t      ",
                            "\t\t", "\t\t  "};
  xml_writer w;
  std::string want;
  for (int level = 0; level < 10; ++level) {
    w.text_element("T", level);
    want += std::string(expected[level]) + "<T>" + std::to_string(level) + "</T>\n";
    w.start_element("E", xml_writer::CLOSED_TAG);
    want += std::string(expected[level]) + "<E>\n";
  }
  std::string ends;
  for (int level = 9; level >= 0; --level) ends += std::string(expected[level]) + "</E>\n";
  w.end_all();
  EXPECT_EQ(body(w), want + ends);
}

// Past ten tabs (level 44 on) the indentation is no longer one prepared piece; the rule holds
// on both sides of that border, for start tags, text lines and end tags alike.
TEST_F(XmlWriter, DeepLevelsKeepTheIndentationRule) {
  const struct {
    int level;
    const char* indentation;
  } cases[] = {{0, ""}, {3, "      "}, {40, "\t\t\t\t\t\t\t\t\t\t"},
               {43, "\t\t\t\t\t\t\t\t\t\t      "}, {44, "\t\t\t\t\t\t\t\t\t\t\t"},
               {45, "\t\t\t\t\t\t\t\t\t\t\t  "}, {49, "\t\t\t\t\t\t\t\t\t\t\t\t  "}};
  for (const auto& c : cases) {
    xml_writer w;
    for (int i = 0; i < c.level; ++i) w.start_element("E", xml_writer::CLOSED_TAG);
    EXPECT_EQ(w.depth(), c.level);
    std::string before = body(w);
    std::string in(c.indentation);
    w.start_element_attr("A", "n", c.level, xml_writer::CLOSED_TAG);
    EXPECT_EQ(w.depth(), c.level + 1);
    w.end_element();
    w.text_element("T", "x");
    w.start_element("B", xml_writer::CLOSED_TAG);
    w.end_element(true);
    EXPECT_EQ(body(w).substr(before.size()),
              in + "<A n=\"" + std::to_string(c.level) + "\">\n" + in + "</A>\n" + in +
                  "<T>x</T>\n" + in + "<B>\n" + in + "</B>\n\n")
        << "level " << c.level;
    w.end_all();
    EXPECT_EQ(w.depth(), 0);
  }
}

TEST_F(XmlWriter, ChildrenCloseTheOpenStartTag) {
  xml_writer w;
  w.start_element_attr("Root", "Name", "n", xml_writer::OPEN_TAG);
  w.start_element("Empty", xml_writer::EMPTY_TAG);
  w.end_element(true);
  w.start_element("Child", xml_writer::OPEN_TAG);
  w.attribute("x", -5);
  w.text_element("V", false);
  w.end_element();
  w.start_element("Closed", xml_writer::OPEN_TAG);
  w.close_start_tag();
  w.newline();
  w.end_element();
  EXPECT_EQ(body(w),
            "<Root Name=\"n\" >\n"
            "  <Empty/>\n"
            "</Root>\n\n"
            "<Child x=\"-5\" >\n"
            "  <V>false</V>\n"
            "</Child>\n"
            "<Closed >\n"
            "\n"
            "</Closed>\n");
}

TEST_F(XmlWriter, IntLists) {
  xml_writer w;
  const int values[] = {1, 2, 3};
  const int extremes[] = {-2147483647 - 1, 2147483647};
  w.int_list_element("L", values, 3);
  w.int_list_element("L", values, 1);
  w.int_list_element("L", extremes, 2);
  w.int_list_element("L", nullptr, 0);
  EXPECT_EQ(body(w), "<L>1,2,3</L>\n<L>1</L>\n<L>-2147483648,2147483647</L>\n<L></L>\n");
}

TEST_F(XmlWriter, ValuesAreEscapedRawOutputIsNot) {
  xml_writer w;
  w.start_element_attr("Notice", "Txt", "</Copy> not found", xml_writer::OPEN_TAG);
  w.attribute("Token", "a\"b' & <c>");
  w.end_element();
  w.text_element("T", "x < y && z > \"w\"");
  w.text_element("Plain", "nothing to do here");
  w.puts("<raw & \"copied\">\n");
  w.printf("<%s n=\"%d\"/>\n", "Echo&\x01\xE9", 3);
  w.putc('<');
  w.write("ab>", 1, 3);
  EXPECT_EQ(body(w),
            "<Notice Txt=\"&lt;/Copy> not found\" Token=\"a&quot;b' &amp; &lt;c>\" />\n"
            "<T>x &lt; y &amp;&amp; z > \"w\"</T>\n"
            "<Plain>nothing to do here</Plain>\n"
            "<raw & \"copied\">\n"
            "<Echo&\x01\xE9 n=\"3\"/>\n"
            "<ab>");
}

// Only what would make the document ill-formed is changed; whatever is well-formed XML already
// goes out as the same bytes, in an attribute value and in an element text alike unless noted.
TEST_F(XmlWriter, EscapingChangesOnlyWhatWouldBreakTheDocument) {
  const struct {
    const char* value;
    const char* attribute;  // as an attribute value
    const char* text;       // as an element text
  } cases[] = {
      {"plain", "plain", "plain"},
      // references that the input carried undecoded stay as they are
      {"Q&amp;R", "Q&amp;R", "Q&amp;R"},
      {"&lt;&gt;&quot;&apos;", "&lt;&gt;&quot;&apos;", "&lt;&gt;&quot;&apos;"},
      {"&#65;&#x42;&#x10FFFF;", "&#65;&#x42;&#x10FFFF;", "&#65;&#x42;&#x10FFFF;"},
      // an "&" that begins no well-formed reference
      {"A&B", "A&amp;B", "A&amp;B"},
      {"&", "&amp;", "&amp;"},
      {"&amp", "&amp;amp", "&amp;amp"},
      {"&y;", "&amp;y;", "&amp;y;"},
      {"&#;&#x;&#xZZ;", "&amp;#;&amp;#x;&amp;#xZZ;", "&amp;#;&amp;#x;&amp;#xZZ;"},
      {"&#0;&#xD800;&#x110000;&#99999999999;",
       "&amp;#0;&amp;#xD800;&amp;#x110000;&amp;#99999999999;",
       "&amp;#0;&amp;#xD800;&amp;#x110000;&amp;#99999999999;"},
      {"&#X41;", "&amp;#X41;", "&amp;#X41;"},
      // "<" always; ">" only as the end of "]]>" in element text
      {"<a>", "&lt;a>", "&lt;a>"},
      {"x]]>y]>", "x]]>y]>", "x]]&gt;y]>"},
      // the quote only inside an attribute value
      {"say \"hi\"", "say &quot;hi&quot;", "say \"hi\""},
      // control characters that XML cannot carry; tab, line feed and carriage return stay
      {"a\x01" "b\x1F\x7F", "a?b?\x7F", "a?b?\x7F"},
      {"t\tn\nr\r", "t\tn\nr\r", "t\tn\nr\r"},
      // valid UTF-8 passes; a byte that is no part of it becomes the reference of its value
      {"Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x99\x82", "Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x99\x82",
       "Stra\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x99\x82"},
      {"caf\xE9", "caf&#xE9;", "caf&#xE9;"},
      {"\xC3(", "&#xC3;(", "&#xC3;("},
      {"\xC0\xAF", "&#xC0;&#xAF;", "&#xC0;&#xAF;"},              // overlong
      {"\xED\xA0\x80", "&#xED;&#xA0;&#x80;", "&#xED;&#xA0;&#x80;"},  // a surrogate
      {"\xF4\x90\x80\x80", "&#xF4;&#x90;&#x80;&#x80;", "&#xF4;&#x90;&#x80;&#x80;"},
      {"\xE2\x82", "&#xE2;&#x82;", "&#xE2;&#x82;"},  // cut short at the end
      {"\xEF\xBF\xBE", "?", "?"},                      // U+FFFE: no XML character
  };
  for (const auto& c : cases) {
    xml_writer w;
    w.start_element_attr("E", "a", c.value, xml_writer::EMPTY_TAG);
    w.text_element("T", c.value);
    EXPECT_EQ(body(w),
              std::string("<E a=\"") + c.attribute + "\"/>\n<T>" + c.text + "</T>\n")
        << c.value;
  }
}

TEST_F(XmlWriter, LongPiecesAndTextsAreWrittenWhole) {
  std::string value(1000, 'v');
  std::string escaped_input(300, '<');
  std::string escaped;
  for (int i = 0; i < 300; ++i) escaped += "&lt;";
  std::string name(150, 'N');
  xml_writer w;
  w.start_element_attr(name.c_str(), "a", value.c_str(), xml_writer::EMPTY_TAG);
  w.text_element("E", escaped_input.c_str());
  std::string big(3000, 'p');
  w.printf("%s\n", big.c_str());
  EXPECT_EQ(body(w), "<" + name + " a=\"" + value + "\"/>\n<E>" + escaped + "</E>\n" + big + "\n");
}

TEST_F(XmlWriter, DestructionEndsEveryOpenElementInnermostFirst) {
  FILE* f = morvik_test::scratch_file();
  ASSERT_NE(f, nullptr);
  {
    xml_writer w(f);
    w.start_element("A", xml_writer::CLOSED_TAG);
    w.start_element("B", xml_writer::CLOSED_TAG);
    w.start_element("C", xml_writer::OPEN_TAG);
    w.attribute("x", 1);
    // A writer on a stream keeps no memory text.
    char* text = nullptr;
    int length = -1;
    w.get_output(&text, &length);
    EXPECT_EQ(length, 0);
    free(text);
    EXPECT_FALSE(w.failed());
  }
  EXPECT_EQ(contents(f), HEADER + "<A>\n  <B>\n    <C x=\"1\" />\n  </B>\n</A>\n");
  fclose(f);
}

TEST_F(XmlWriter, FailedWritesAreKept) {
  std::string path = testing::TempDir() + "xml_writer_read_only_stream.xml";
  { std::ofstream(path) << "x"; }
  FILE* f = fopen(path.c_str(), "r");
  ASSERT_NE(f, nullptr);
  {
    xml_writer w(f);
    EXPECT_TRUE(w.failed());
    w.text_element("T", 1);
    EXPECT_TRUE(w.failed());
  }
  fclose(f);
  std::remove(path.c_str());
}

// A full disk refuses the bytes only when the stream's buffer is written out: the error state
// must see that too, not only writes refused at once.
TEST_F(XmlWriter, FullDiskIsNoticedThoughTheStreamBuffers) {
  FILE* f = fopen("/dev/full", "w");
  if (!f) GTEST_SKIP() << "no /dev/full";
  {
    xml_writer w(f);
    w.text_element("T", "short");
    EXPECT_TRUE(w.failed());
  }
  fclose(f);
}

TEST_F(XmlWriter, Misuse) {
  xml_writer w;
  try {
    w.start_element("X", 4);
    FAIL() << "no failure";
  } catch (const check_failed& e) {
    EXPECT_STREQ(e.what(), "illegal end parameter");
  }
  xml_writer v;
  EXPECT_THROW(v.end_element(), check_failed);
  EXPECT_FALSE(v.current_is("X"));
}

namespace {

// One document with every kind of operation, long values and a raw block longer than any
// buffer, so that a buffered writer must split, flush and pass large pieces in order.
void write_sample(xml_writer& w) {
  std::string long_value(700, 'v');
  long_value[350] = '<';
  std::string block(5000, 'r');
  block[0] = '[';
  block[4999] = ']';
  w.start_element("Root", xml_writer::OPEN_TAG);
  w.attribute("Name", long_value.c_str());
  w.attribute("n", -2147483647 - 1);
  w.attribute("b", true);
  w.close_start_tag();
  for (int i = 0; i < 40; ++i) {
    w.start_element_attr("Item", "Nr", i, i % 2 ? xml_writer::CLOSED_TAG : xml_writer::OPEN_TAG);
    w.text_element("T", long_value.c_str());
    int list[3] = {i, -i, 7};
    w.int_list_element("L", list, 3);
    w.end_element(i % 3 == 0);
  }
  // Lines without a byte to escape, longer than the smaller buffers and deep enough to leave
  // the prepared indentation.
  std::string plain(600, 'w');
  for (int i = 0; i < 46; ++i) {
    w.start_element_attr("Deep", "Value", plain.c_str(), xml_writer::CLOSED_TAG);
    w.text_element(plain.c_str(), i);
    w.text_element("P", plain.c_str());
  }
  for (int i = 0; i < 46; ++i) w.end_element(i % 2 == 0);
  w.write(block.data(), 1, block.size());
  w.printf("%s %d\n", "fmt", 42);
  w.start_element("?pi", xml_writer::OPEN_TAG);
  w.end_element();
}

std::string memory_sample() {
  xml_writer w;
  write_sample(w);
  w.end_all();
  char* text = nullptr;
  int length = 0;
  w.get_output(&text, &length);
  std::string all(text, (size_t)length);
  free(text);
  return all;
}

}  // namespace

TEST_F(XmlWriter, BufferedStreamsGetTheSameBytesAsMemory) {
  const std::string expected = memory_sample();
  for (size_t buffer : {(size_t)0, (size_t)257, (size_t)1000, (size_t)1 << 16}) {
    FILE* f = morvik_test::scratch_file();
    ASSERT_NE(f, nullptr);
    {
      xml_writer w(f, buffer);
      write_sample(w);
    }
    EXPECT_EQ(contents(f), expected) << "buffer " << buffer;
    fclose(f);
  }
}

// The error document shares its stream with the driver, which closes the file while the writer
// still lives: an unbuffered writer's bytes are in the stream after every operation.
TEST_F(XmlWriter, AnUnbufferedStreamHoldsEachLineAtOnce) {
  FILE* f = morvik_test::scratch_file();
  ASSERT_NE(f, nullptr);
  {
    xml_writer w(f);
    w.start_element("A", xml_writer::CLOSED_TAG);
    w.text_element("T", 5);
    EXPECT_EQ(contents(f), HEADER + "<A>\n  <T>5</T>\n");
    std::fseek(f, 0, SEEK_END);
  }
  fclose(f);
}

TEST_F(XmlWriter, ABufferedStreamIsCompleteWhenAskedForFailure) {
  FILE* f = morvik_test::scratch_file();
  ASSERT_NE(f, nullptr);
  {
    xml_writer w(f, 4096);
    w.start_element("A", xml_writer::CLOSED_TAG);
    EXPECT_FALSE(w.failed());
    EXPECT_EQ(contents(f), HEADER + "<A>\n");
    std::fseek(f, 0, SEEK_END);
  }
  EXPECT_EQ(contents(f), HEADER + "<A>\n</A>\n");
  fclose(f);
}

// Records of ended elements are reused: names and the empty flag must come fresh with each.
TEST_F(XmlWriter, ReusedElementRecordsStartEmptyWithTheirOwnName) {
  xml_writer w;
  w.start_element("Outer", xml_writer::CLOSED_TAG);
  w.text_element("T", 1);
  w.end_element();
  w.start_element("Next", xml_writer::OPEN_TAG);
  EXPECT_TRUE(w.current_is("Next"));
  w.end_element();
  EXPECT_EQ(body(w), "<Outer>\n  <T>1</T>\n</Outer>\n<Next /\x3e\n");
}

namespace {

struct EmptyElementCase {
  const char* what;
  int level;            // elements open around it
  bool parent_open;     // the parent's start tag still takes attributes
  const char* name;
  std::string attributes;
};

// The element in its surroundings, written by the three calls or by the one.
void write_empty(xml_writer& w, const EmptyElementCase& c, bool one_call) {
  for (int i = 0; i < c.level; ++i) w.start_element("E", xml_writer::CLOSED_TAG);
  if (c.parent_open) {
    w.start_element("P", xml_writer::OPEN_TAG);
    w.attribute("a", 1);
  }
  if (one_call) {
    w.empty_element(c.name, c.attributes.data(), c.attributes.size());
  } else {
    w.start_element(c.name, xml_writer::OPEN_TAG);
    w.write(c.attributes.data(), 1, c.attributes.size());
    w.end_element();
  }
  // The state after it: the parent is no longer empty and takes children.
  w.text_element("T", 2);
  w.end_all();
}

}  // namespace

TEST_F(XmlWriter, AnEmptyElementInOneCallWritesWhatItsThreeCallsWrite) {
  const EmptyElementCase cases[] = {
      {"top level", 0, false, "Msg", "MsgId=\"1\" Time=\"-5\" "},
      {"nested", 3, false, "Msg", "MsgId=\"1\" "},
      {"no attributes", 2, false, "Msg", ""},
      {"after an open start tag", 1, true, "Msg", "A=\"x\" "},
      {"deeper than the prepared indentation", 45, false, "Msg", "A=\"x\" "},
      {"processing instruction", 0, false, "?pi", "v=\"1\" "},
      {"longer than a stream line", 1, false, "Msg", std::string(600, 'a') + "=\"1\" "},
  };
  for (const EmptyElementCase& c : cases) {
    xml_writer three;
    write_empty(three, c, false);
    xml_writer one;
    write_empty(one, c, true);
    EXPECT_EQ(body(three), body(one)) << c.what;
    // The unbuffered stream writer places lines in a buffer of its own.
    FILE* f3 = morvik_test::scratch_file();
    FILE* f1 = morvik_test::scratch_file();
    ASSERT_NE(f3, nullptr);
    ASSERT_NE(f1, nullptr);
    {
      xml_writer w3(f3);
      write_empty(w3, c, false);
      xml_writer w1(f1);
      write_empty(w1, c, true);
    }
    EXPECT_EQ(contents(f3), contents(f1)) << c.what << " (stream)";
    EXPECT_EQ(contents(f3), HEADER + body(three)) << c.what << " (stream)";
    fclose(f3);
    fclose(f1);
  }
}
