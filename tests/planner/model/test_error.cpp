// Tests of the error catalogue and the ErrorList: the whole table against its fixture, the Notice
// elements with their details, bracket stripping and escaping, Line and Token while a tokenizer is
// attached, the category flags, terminating notices, the error document against a golden file,
// the single-instance checks and the fallback to standard error when no list exists.
#include <gtest/gtest.h>

#include "tests/morvik/support/scratch_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"
#include "Morvik/tokenizer.h"
#include "planner/model/error.h"
#include "planner/model/problem.h"

namespace {

struct check_failed {
  std::string expression;
  std::string message;
};

int s_hook_calls = 0;

void throwing_hook(const char*, unsigned, const char* expression, const char* message, uintptr_t) {
  ++s_hook_calls;
  throw check_failed{expression, message};
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string data_path(const char* name) { return std::string(MORVIK_TEST_DATA) + "/" + name; }

std::string memory_text(const ErrorList& list) {
  char* text = nullptr;
  int length = 0;
  list.m_writer.get_output(&text, &length);
  std::string s(text, length);
  free(text);
  return s;
}

// The last Notice line of a document.
std::string last_notice(const std::string& doc) {
  size_t at = doc.rfind("<Notice");
  if (at == std::string::npos) return "";
  return doc.substr(at, doc.find('\n', at) - at);
}

// A buffer job's ErrorList with its root open; failed checks become exceptions.
class ErrorListTest : public testing::Test {
 protected:
  void SetUp() override {
    morvik::set_assertion_handler(throwing_hook, 0);
    s_hook_calls = 0;
    m_list = new ErrorList();
    m_list->start_root();
  }
  void TearDown() override {
    delete m_list;
    morvik::set_assertion_handler(nullptr, 0);
  }

  std::string notice_for(int nr) {
    m_list->add(nr);
    return last_notice(memory_text(*m_list));
  }

  ErrorList* m_list = nullptr;
};

// ---- Catalogue ----

TEST(ErrorCatalogue, HoldsTheWholeTableInOrder) {
  std::ifstream in(data_path("error_catalogue.txt"));
  ASSERT_TRUE(in) << "missing fixture";
  const ErrorEntry* table = error_catalogue();
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    size_t a = line.find('|');
    size_t b = line.find('|', a + 1);
    ASSERT_NE(b, std::string::npos) << line;
    ASSERT_LT(n, ERROR_CATALOGUE_SIZE);
    const ErrorEntry& e = table[n];
    EXPECT_EQ(e.m_nr, std::stoi(line.substr(0, a)));
    EXPECT_EQ(e.m_nr, n + 1);
    EXPECT_EQ(std::string(e.m_class), line.substr(a + 1, b - a - 1)) << e.m_nr;
    // 66, 67 and 69 carry their references as part of the text, as the table shows them.
    EXPECT_EQ(std::string(e.m_message), line.substr(b + 1)) << e.m_nr;
    EXPECT_EQ(find_error(e.m_nr), &e);
    ++n;
  }
  EXPECT_EQ(n, ERROR_CATALOGUE_SIZE);
}

TEST(ErrorCatalogue, UnknownNumbersAreFatal) {
  morvik::set_assertion_handler(throwing_hook, 0);
  for (int nr : {0, ERROR_CATALOGUE_SIZE + 1, -1}) {
    try {
      find_error(nr);
      ADD_FAILURE() << nr << " found";
    } catch (const check_failed& f) {
      EXPECT_EQ(f.expression, "terminated");
      EXPECT_EQ(f.message, "error not found");
    }
  }
  morvik::set_assertion_handler(nullptr, 0);
}

// ---- Notices ----

TEST_F(ErrorListTest, DetailsFollowTheTextInQueueOrder) {
  m_list->add_param("Switch", "</Switch>");
  m_list->add_param("Port", -3);
  EXPECT_EQ(notice_for(25),
            "<Notice Type=\"Error\" Nr=\"25\" Txt=\"port used twice\" Switch=\"Switch\" Port=\"-3\" />");
  EXPECT_TRUE(m_list->m_params.empty());
  // The queue starts empty for the next notice.
  EXPECT_EQ(notice_for(28), "<Notice Type=\"Error\" Nr=\"28\" Txt=\"self loop is not allowed\" />");
}

TEST_F(ErrorListTest, ValuesLoseOneBracketPairAndAreEscaped) {
  const struct {
    const char* value;
    const char* written;
  } cases[] = {
      {"<12x>", "12x"},     {"</Switch>", "Switch"}, {"<", ""},         {"<Corner/>", "Corner"},
      {"/>", ""},           {"plain", "plain"},      {"<<a>>", "&lt;a>"}, {"a&\"b", "a&amp;&quot;b"},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    m_list->add_param("Val", c.value);
    std::string n = notice_for(38);
    EXPECT_NE(n.find(std::string(" Val=\"") + c.written + "\" "), std::string::npos)
        << (c.value ? c.value : "null") << " gave " << n;
  }
}

TEST_F(ErrorListTest, LineAndTokenOnlyWhileATokenizerIsAttached) {
  m_list->add_param("Val", "<12x>");
  EXPECT_EQ(notice_for(38).find("Line="), std::string::npos);

  morvik::tokenizer t;
  t.xml_mode();
  t.set_line("<Globals>", true);
  t.set_line("", true);
  const char* line = "<Link From=\"A&B,x\" LinkDelay=\"<12x>\"/>";
  t.set_line(line, true);
  for (int k = 0; k < 4; ++k) ASSERT_NE(t.next(), nullptr);
  m_list->m_tokenizer = &t;
  m_list->add_param("Val", "<12x>");
  EXPECT_EQ(notice_for(38),
            "<Notice Type=\"Error\" Nr=\"38\" Txt=\"integer value expected\" Val=\"12x\" Line=\"3\" "
            "Token=\"A&amp;B,x\" />");
  t.next();
  t.next();
  t.next();
  EXPECT_NE(notice_for(1).find("Line=\"3\" Token=\"12x\" />"), std::string::npos);

  morvik::tokenizer fresh;
  m_list->m_tokenizer = &fresh;
  EXPECT_NE(notice_for(1).find("Line=\"0\" Token=\"\" />"), std::string::npos);
  m_list->m_tokenizer = nullptr;
  EXPECT_EQ(notice_for(1).find("Line="), std::string::npos);
}

TEST_F(ErrorListTest, MessagesAreEscapedDisplayText) {
  EXPECT_NE(notice_for(58).find("Txt=\"inconsistent IgnoreMaxPhases value  for DFP group\""),
            std::string::npos);
  try {
    m_list->add(66);
    FAIL();
  } catch (const char* what) {
    EXPECT_STREQ(what, "terminate");
  }
  EXPECT_NE(memory_text(*m_list).find("Txt=\"DFP message found but no &lt;SFCRC16&gt; entry in "
                                      "&lt;Globals&gt;!\""),
            std::string::npos);
}

// The catalogue's texts as the document carries them: a "<" escaped, a ">" as it is, and the
// references that 66, 67 and 69 hold as part of their text unchanged.
TEST_F(ErrorListTest, CatalogueTextsAreWrittenAsWellFormedBytes) {
  const struct {
    int nr;
    const char* txt;
  } cases[] = {
      {14, "&lt;/Copy> not found"},
      {46, "Linkdelay too large (MinTimeLag >= MaxTimeLag)"},
      {48, "Redundancy value > 2 is not supported by ASIC"},
      {66, "DFP message found but no &lt;SFCRC16&gt; entry in &lt;Globals&gt;!"},
      {67, "DFP message found but no &lt;SFFrameAppendix&gt; entry in &lt;Globals&gt;!"},
      {69, "DFP message found but no &lt;SFEndDelimiter&gt; entry in &lt;Globals&gt;!"},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    try {
      m_list->add(c.nr);
    } catch (const char* what) {
      EXPECT_STREQ(what, "terminate");
    }
    EXPECT_NE(memory_text(*m_list).find(std::string(" Txt=\"") + c.txt + "\" "), std::string::npos)
        << c.nr << ": " << memory_text(*m_list);
  }
}

TEST_F(ErrorListTest, CategoryFlagsAccumulate) {
  EXPECT_EQ(m_list->m_flags, 0);
  m_list->add(37);  // wmc
  EXPECT_EQ(m_list->m_flags, 17);
  m_list->add(40);  // eic
  EXPECT_EQ(m_list->m_flags, 17 | 2 | 32);
  m_list->add(27);  // exc
  EXPECT_EQ(m_list->m_flags, 17 | 2 | 32 | 4);
  EXPECT_NE(last_notice(memory_text(*m_list)).find("Type=\"Error\""), std::string::npos);
  m_list->add(44);  // wsc
  EXPECT_EQ(m_list->m_flags, 63);
}

TEST_F(ErrorListTest, TerminatingNoticeClosesTheRootAndThrows) {
  m_list->add_param("Type", "Cisco7");
  try {
    m_list->add(9);  // est
    FAIL() << "notice 9 returned";
  } catch (const char* what) {
    EXPECT_STREQ(what, "terminate");
  }
  EXPECT_EQ(m_list->m_flags & (2 | 8), 2 | 8);
  EXPECT_EQ(m_list->m_flags & 1, 0);
  std::string doc = memory_text(*m_list);
  // The switch type's name goes under its own name, so Type stays the element's one attribute.
  EXPECT_EQ(last_notice(doc),
            "<Notice Type=\"Error\" Nr=\"9\" Txt=\"SwitchType not defined\" SwitchType=\"Cisco7\" />");
  const std::string end = "</IRT_PlanningErrors>\n";
  ASSERT_GE(doc.size(), end.size());
  EXPECT_EQ(doc.substr(doc.size() - end.size()), end);
}

TEST_F(ErrorListTest, ErrorDocumentMatchesTheGoldenFileAndReachesTheCaller) {
  char* err = nullptr;
  int err_len = 0;
  Problem problem(nullptr, nullptr, nullptr, &err, &err_len);
  m_list->add_param("Switch", "</Switch>");
  m_list->add_param("Port", 5);
  m_list->add(25);
  morvik::tokenizer t;
  t.xml_mode();
  for (const char* line : {"<?xml version=\"1.0\"?>", "<IRT_PlanningInput>", "<L F=\"A&B,x\"/>"})
    t.set_line(line, true);
  for (int k = 0; k < 4; ++k) t.next();
  m_list->m_tokenizer = &t;
  m_list->add_param("Val", "<12x>");
  m_list->add(38);
  m_list->m_tokenizer = nullptr;
  m_list->add(41);
  EXPECT_EQ(err, nullptr);
  try {
    m_list->add(14);
    FAIL();
  } catch (const char* what) {
    EXPECT_STREQ(what, "terminate");
  }
  std::string golden = read_file(data_path("error_document.xml"));
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(memory_text(*m_list), golden);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(std::string(err, err_len), golden);
}

TEST_F(ErrorListTest, EmptyDocumentHasOnlyTheRoot) {
  m_list->m_writer.end_all();
  EXPECT_EQ(memory_text(*m_list),
            "<?xml version=\"1.0\"?>\n<IRT_PlanningErrors Input=\"irt_planning_work\">\n"
            "</IRT_PlanningErrors>\n");
}

// ---- Single instance ----

TEST_F(ErrorListTest, SecondListIsRefused) {
  try {
    ErrorList second;
    FAIL() << "second list built";
  } catch (const check_failed& f) {
    EXPECT_EQ(f.expression, "s_instance == 0");
    EXPECT_EQ(f.message, "already instantiated");
  }
  EXPECT_EQ(ErrorList::s_instance, m_list);
  EXPECT_EQ(&ErrorList::instance(), m_list);
}

TEST(ErrorListFile, FileJobWritesToTheStreamAndASecondListWritesNothing) {
  morvik::set_assertion_handler(throwing_hook, 0);
  FILE* f = morvik_test::scratch_file();
  ASSERT_NE(f, nullptr);
  {
    ErrorList list(f, "net_input.xml");
    list.start_root();
    try {
      ErrorList second(f, "other.xml");
      FAIL();
    } catch (const check_failed& c) {
      EXPECT_EQ(c.message, "already instantiated");
    }
    list.add(45);
  }
  EXPECT_EQ(ErrorList::s_instance, nullptr);
  fflush(f);
  rewind(f);
  std::string doc;
  for (int c; (c = fgetc(f)) != EOF;) doc += static_cast<char>(c);
  fclose(f);
  EXPECT_EQ(doc,
            "<?xml version=\"1.0\"?>\n<IRT_PlanningErrors Input=\"net_input.xml\">\n"
            "  <Notice Type=\"Warning\" Nr=\"45\" Txt=\"duplicate receiver in message\" />\n"
            "</IRT_PlanningErrors>\n");
  morvik::set_assertion_handler(nullptr, 0);
}

TEST(ErrorListFile, QueuedDetailsAreFreedWithTheList) {
  const int ROUNDS = 20;
  size_t carved[ROUNDS];
  for (size_t& c : carved) {
    ErrorList list;
    list.add_param("Switch", "a name longer than ten characters");
    list.add_param("Port", 1);
    c = morvik::morvik_mem.bytes_allocated();
  }
  if (morvik::morvik_mem.leak_level() != morvik::memory::NO_MEMORY) {
    EXPECT_EQ(carved[ROUNDS - 1], carved[4]);
  }
}

// ---- Without a list ----

TEST(ErrorListAbsent, InstanceIsAFailedCheck) {
  morvik::set_assertion_handler(throwing_hook, 0);
  ASSERT_EQ(ErrorList::s_instance, nullptr);
  try {
    ErrorList::instance();
    FAIL();
  } catch (const check_failed& f) {
    EXPECT_EQ(f.expression, "s_instance");
    EXPECT_EQ(f.message, "not yet instantiated");
  }
  morvik::set_assertion_handler(nullptr, 0);
}

TEST(ErrorListAbsent, NoticesFallBackToStandardErrorWithoutAnyCheck) {
  morvik::set_assertion_handler(throwing_hook, 0);
  s_hook_calls = 0;
  testing::internal::CaptureStderr();
  ErrorList::report_param("Var", "<Name>");
  ErrorList::report_param("Port", 2);
  ErrorList::report(40);
  bool terminated = false;
  try {
    ErrorList::report(3);
  } catch (const char* what) {
    terminated = std::string(what) == "terminate";
  }
  ErrorList::report(99);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(terminated);
  EXPECT_EQ(s_hook_calls, 0);
  EXPECT_EQ(err,
            "Error 40: internal error, see log file Var=\"<Name>\" Port=\"2\"\n"
            "Error 3: EOF seen when token expected\n"
            "Error 99: (not in the catalogue)\n");
  morvik::set_assertion_handler(nullptr, 0);
}

TEST_F(ErrorListTest, ReportGoesToTheListWhenItExists) {
  ErrorList::report_param("Msg", 7);
  ErrorList::report(13);
  EXPECT_EQ(last_notice(memory_text(*m_list)),
            "<Notice Type=\"Error\" Nr=\"13\" Txt=\"Message seen twice\" Msg=\"7\" />");
  EXPECT_EQ(m_list->m_flags, 2 | 8);
}

}  // namespace
