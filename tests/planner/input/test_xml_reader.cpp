// The reader machinery on small documents in memory: tokens, comments and the prolog, pushed-back
// tokens, variables of attributes and child elements with their notices and values, integer
// lists, the tag table as another document's reader uses it, and the reader's result mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "planner/input/xml_reader.h"
#include "planner/model/error.h"
#include "planner/model/problem.h"
#include "tests/planner/support/reader_job.h"

namespace {

using reader_test::ReaderJob;

typedef std::vector<std::string> notices;

const char* const REQUIRED =
    "<MinInterLsduGap>0</MinInterLsduGap><Reductions>1</Reductions><MaxPhases>1</MaxPhases>\n"
    "<ByteLengthFactor>8</ByteLengthFactor><FramePreamble>0</FramePreamble>\n"
    "<FrameHeader>0</FrameHeader><FrameTrailer>0</FrameTrailer>\n"
    "<FrameMinDataLength>0</FrameMinDataLength>\n";

// A document whose <Globals> holds the required settings and then body, starting on line 6.
std::string globals(const std::string& body) {
  return std::string("<IRT_PlanningInput Name=\"n\" Description=\"d\">\n<Globals>\n") + REQUIRED +
         body + "\n</Globals>\n</IRT_PlanningInput>\n";
}

TEST(ReaderVariables, ValuesAndNoticesOfChildElements) {
  struct {
    const char* body;
    notices expected;
    int start_time;
    bool shortest_paths;
  } cases[] = {
      {"<StartTime>12a</StartTime>", {"38 Val=\"12a\" Line=\"7\" Token=\"12a\""}, 12, false},
      {"<StartTime>abc</StartTime>", {"38 Val=\"abc\" Line=\"7\" Token=\"abc\""}, 0, false},
      {"<StartTime>\"7\"</StartTime>", {}, 7, false},
      {"<StartTime>\"\"</StartTime>", {"38 Val=\"\" Line=\"7\" Token=\"\""}, 0, false},
      {"<StartTime>5</StartTime> <StartTime>6</StartTime>",
       {"1 Var=\"StartTime\" Line=\"7\" Token=\"6\""},
       6,
       false},
      {"<ShortestPaths>TRUE</ShortestPaths>",
       {"27 Val=\"TRUE\" Line=\"7\" Token=\"TRUE\""},
       0,
       false},
      {"<ShortestPaths>true</ShortestPaths>", {}, 0, true},
      {"<StartTime>-40</StartTime>\n<!-- a comment -->", {}, -40, false},
  };
  for (const auto& c : cases) {
    ReaderJob job(globals(c.body));
    job.read();
    EXPECT_EQ(c.expected, job.notices()) << c.body;
    EXPECT_EQ(c.start_time, job.problem().m_start_time) << c.body;
    EXPECT_EQ(c.shortest_paths, job.problem().m_shortest_paths) << c.body;
  }
}

TEST(ReaderVariables, EndOfAChildElement) {
  struct {
    const char* body;
    notices expected;
  } cases[] = {
      {"<StartTime>5</StartTme>",
       {"4 Tag1=\"StartTime\" Tag2=\"StartTme\" Line=\"7\" Token=\"StartTme\""}},
      // A closing token shorter than two characters is no end tag; it must not be read past.
      {"<StartTime>5 =", {"4 Tag1=\"StartTime\" Tag2=\"=\" Line=\"7\" Token=\"=\""}},
      // Only the characters from the third on are compared.
      {"<StartTime>5<?StartTime>", {}},
  };
  for (const auto& c : cases) {
    ReaderJob job(globals(c.body));
    job.read();
    EXPECT_EQ(c.expected, job.notices()) << c.body;
  }
}

TEST(ReaderVariables, AttributesOfAStartTag) {
  struct {
    const char* root;
    int result;
    notices expected;
  } cases[] = {
      {"<IRT_PlanningInput Name=\"n\">", -2, {"2 Var=\"Description\" Line=\"1\" Token=\"\""}},
      {"<IRT_PlanningInput >",
       -2,
       {"2 Var=\"Description\" Line=\"1\" Token=\"\"", "2 Var=\"Name\" Line=\"1\" Token=\"\""}},
      {"<IRT_PlanningInput Name=\"n\" Description=\"d\" Extra=\"e\">",
       -1,
       {"8 Var=\"Extra\" Line=\"1\" Token=\"Extra\""}},
      {"<IRT_PlanningInput Name \"n\" Description=\"d\">",
       -1,
       {"5 Exp=\"=\" Found=\"n\" Line=\"1\" Token=\"n\""}},
      // A self-closed root still has its sections read after it.
      {"<IRT_PlanningInput Name=\"n\" Description=\"d\"/>", 0, {}},
  };
  for (const auto& c : cases) {
    ReaderJob job(std::string(c.root) + "\n</IRT_PlanningInput>\n");
    EXPECT_EQ(c.result, job.read()) << c.root;
    EXPECT_EQ(c.expected, job.notices()) << c.root;
  }
}

TEST(ReaderVariables, TextNullDefaultReadsEmpty) {
  ReaderVariable v("Name", nullptr, true, false);
  EXPECT_STREQ("", v.text());
  ReaderVariable w("<Reductions>", "1", true, true);
  w.set_text("1,2", 3);
  w.reset();
  // A required variable keeps its value until it is read again; an optional one takes its
  // default back.
  EXPECT_STREQ("1,2", w.text());
  ReaderVariable o("<ShareEdges>", "ByMessage", false, false);
  o.set_text("Never", 5);
  o.reset();
  EXPECT_STREQ("ByMessage", o.text());
}

TEST(ReaderTokens, PrologCommentsAndEnds) {
  struct {
    const char* text;
    int result;
    notices expected;
  } cases[] = {
      {"<?xml version=\"1.0\"?> <?other a=\"1\" ?>\n<!-- a --><!-- b -->\n"
       "<IRT_PlanningInput Name=\"n\" <!-- c --> Description=\"d\">\n</IRT_PlanningInput>\n",
       0,
       {}},
      {"<IRT_PlanningInput Name=\"n\" Description=\"d\">\n<!-- c -->\n",
       -1,
       {"3 Line=\"2\" Token=\"--\""}},
      {"<IRT_PlanningInput Name=\"n\" Description=\"d\">\n<!-- c\n",
       -1,
       {"7 Line=\"2\" Token=\"c\""}},
      // A processing instruction without blanks is one token: the skipping runs to the end.
      {"<?xml?>\n<IRT_PlanningInput Name=\"n\" Description=\"d\">\n</IRT_PlanningInput>\n",
       -1,
       {"3 Line=\"3\" Token=\"IRT_PlanningInput\""}},
      {"", -1, {"3 Line=\"0\" Token=\"\""}},
      // The token before the root is delivered again, even when it was quoted or empty.
      {"\"\" <IRT_PlanningInput Name=\"n\" Description=\"d\">\n",
       -1,
       {"5 Exp=\"IRT_PlanningInput\" Found=\"\" Line=\"1\" Token=\"\""}},
      {"\"ab cd\" <IRT_PlanningInput Name=\"n\" Description=\"d\">\n",
       -1,
       {"5 Exp=\"IRT_PlanningInput\" Found=\"ab cd\" Line=\"1\" Token=\"ab cd\""}},
      {"<IRT_PlanningInput Name=\"n\" Description=\"d\">\n<Bogus>\n",
       -1,
       {"6 Tag=\"Bogus\" Line=\"2\" Token=\"Bogus\""}},
      // Entries withdrawn at the end of their section are unknown outside it.
      {"<IRT_PlanningInput Name=\"n\" Description=\"d\">\n<SwitchTypes>\n</SwitchTypes>\n"
       "<SwitchType Name=\"T\">\n",
       -1,
       {"6 Tag=\"SwitchType\" Line=\"4\" Token=\"SwitchType\""}},
  };
  for (const auto& c : cases) {
    ReaderJob job(c.text);
    EXPECT_EQ(c.result, job.read()) << c.text;
    EXPECT_EQ(c.expected, reader_test::notice_lines(job.document())) << c.text;
    // The error list never keeps the reader's tokenizer after reading.
    EXPECT_EQ(nullptr, job.errors().m_tokenizer);
  }
}

TEST(ReaderLists, IntegerListsWithAndWithoutLeadingOne) {
  struct {
    const char* text;
    bool leading_one;
    std::vector<int> values;
    notices expected;
  } cases[] = {
      {"2,4", true, {1, 2, 4}, {}},
      {"1,,2 3", false, {1, 2, 3}, {}},
      {"3,x,5a", false, {3, 0, 5}, {"38 Val=\"x\"", "38 Val=\"5a\""}},
      {"", false, {}, {}},
      {",", true, {1}, {}},
  };
  for (const auto& c : cases) {
    ReaderJob job("");
    XmlReader reader;
    morvik::array<int> a;
    reader.read_int_list(a, c.text, c.leading_one);
    std::vector<int> got;
    for (int32_t i = a.low(); i <= a.high(); ++i) got.push_back(a(i));
    EXPECT_EQ(0, a.low());
    EXPECT_EQ(c.values, got) << c.text;
    EXPECT_EQ(c.expected, job.notices()) << c.text;
  }
}

// A section handler of another document kind, registered the way the preplanning reader adds
// its own: it reads its settings with the same machinery.
int s_extra_value = 0;

void read_extra(XmlReader& r) {
  VariableList v;
  ReaderVariable* value = v.add_int("<Value>", 3, true);
  r.read_element_variables(v, "</Extra>");
  s_extra_value = value->int_value();
}

void read_other_root(XmlReader& r) {
  VariableList v;
  v.add_string("Name", nullptr, true);
  r.expect_next("<Other");
  r.read_attributes(v);
  r.register_tag("<Extra>", &read_extra);
  r.withdraw_tag("<Messages>");
  r.read_sections("</Other>");
}

TEST(ReaderTags, AnotherDocumentOnTheSameMachinery) {
  ReaderJob job(
      "<Other Name=\"x\">\n<Extra> <Value>9</Value> </Extra>\n<Extra></Extra>\n"
      "<Messages>\n</Other>\n");
  s_extra_value = 0;
  bool terminated = false;
  try {
    XmlReader reader;
    reader.parse_document(&read_other_root);
  } catch (const char* what) {
    EXPECT_STREQ("terminate", what);
    terminated = true;
  }
  EXPECT_TRUE(terminated);
  // The second <Extra> lacks its required value and keeps the default 3; <Messages> has no
  // handler any more.
  EXPECT_EQ(3, s_extra_value);
  EXPECT_EQ((notices{"2 Var=\"Value\" Line=\"3\" Token=\"Extra\"",
                     "6 Tag=\"Messages\" Line=\"4\" Token=\"Messages\""}),
            job.notices());
  EXPECT_EQ(nullptr, job.errors().m_tokenizer);
}

TEST(ReaderResult, SemanticIsTestedBeforeSyntax) {
  struct {
    int flags;
    int result;
  } cases[] = {
      {0, 0},
      {ERROR_FLAG_WARNING | ERROR_FLAG_SEMANTIC, -7},
      {ERROR_FLAG_ERROR | ERROR_FLAG_SEMANTIC, -2},
      {ERROR_FLAG_ERROR | ERROR_FLAG_SYNTAX, -1},
      {ERROR_FLAG_ERROR | ERROR_FLAG_SYNTAX | ERROR_FLAG_SEMANTIC, -2},
      {ERROR_FLAG_ERROR | ERROR_FLAG_MISC | ERROR_FLAG_WARNING, -6},
      {ERROR_FLAG_ERROR | ERROR_FLAG_INTERNAL, -6},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, reader_result(c.flags)) << c.flags;
}

}  // namespace
