// Preplanning jobs through every entry: the file driver with -p, the buffer entry Preplanning,
// the command host's IRTRunPreplanner and the stand-alone program with -p write one document,
// the stored one; the options fingerprint follows only the options that may steer routing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "planner/job/driver.h"
#include "tests/planner/job/test_driver_support.h"

namespace {

using driver_test::fixture;
using driver_test::mask_compiled;
using driver_test::quoted;
using driver_test::read_file;
using driver_test::run_process;
using driver_test::scratch_dir;

int file_job(const std::vector<std::string>& options, const std::string& input,
             const std::string& output, const std::string& error) {
  std::vector<std::string> words = {"irt_planning"};
  words.insert(words.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  return irt_planning((int)words.size(), argv.data(), input.c_str(), output.c_str(),
                      error.c_str(), nullptr);
}

// One document, whichever entry and whichever build (32 or 64 bits) wrote it.
TEST(PreplanningJobs, EveryEntryWritesTheStoredDocument) {
  scratch_dir dir;
  const std::string stored = mask_compiled(read_file(fixture("driver_preplan.expected_output.xml")));
  std::string input = dir.path("net_input.xml");
  driver_test::write_file(input, read_file(fixture("driver_preplan.xml")));

  testing::internal::CaptureStdout();
  int result = file_job({"-p"}, input, dir.path("file.xml"), dir.path("file_err.xml"));
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(ALL_OK, result);
  EXPECT_EQ(stored, mask_compiled(read_file(dir.path("file.xml"))));

  std::string text = read_file(input);
  char* output = nullptr;
  int output_len = 0;
  char* error = nullptr;
  int error_len = 0;
  ASSERT_EQ(ALL_OK,
            Preplanning(text.data(), (int)text.size(), &output, &output_len, &error, &error_len));
  ASSERT_NE(nullptr, output);
  EXPECT_EQ(stored, mask_compiled(std::string(output, (size_t)output_len)));
  EXPECT_EQ(0u, driver_test::notices(std::string(error, (size_t)error_len)).size());
  irtp_cleanup();

  driver_test::process_result program = run_process(
      quoted(IRT_PLAN_PROGRAM) + " -p -o " + quoted(dir.path("net")), dir);
  EXPECT_EQ(0, program.status) << program.err;
  EXPECT_NE(std::string::npos, program.out.find("irt_planning returned ALL_OK\n"));
  EXPECT_EQ(stored, mask_compiled(read_file(dir.path("net_output.xml"))));

  driver_test::process_result host =
      run_process(quoted(IRT_HOST_PROGRAM) + " " + quoted(IRT_PLANNER_LIBRARY) +
                      " IRTRunPreplanner " + quoted(dir.dir() + ",net_input.xml,host.xml,host_err.xml"),
                  dir);
  EXPECT_EQ(0, host.status) << host.err;
  EXPECT_EQ(stored, mask_compiled(read_file(dir.path("host.xml"))));
}

TEST(PreplanningJobs, WithoutOutputXmlOnlyTheErrorDocumentComesBack) {
  std::string text = read_file(fixture("driver_preplan.xml"));
  char* error = nullptr;
  int error_len = 0;
  EXPECT_EQ(ALL_OK,
            Preplanning(text.data(), (int)text.size(), nullptr, nullptr, &error, &error_len));
  EXPECT_NE(nullptr, error);
  irtp_cleanup();
}

// A planning document through the preplanning entry of the command host: its root is refused.
TEST(PreplanningJobs, ThePreplanningHostEntryRefusesAPlanningDocument) {
  scratch_dir dir;
  driver_test::write_file(dir.path("in.xml"), read_file(fixture("driver_syntax_error.xml")));
  driver_test::process_result host =
      run_process(quoted(IRT_HOST_PROGRAM) + " " + quoted(IRT_PLANNER_LIBRARY) +
                      " IRTRunPreplanner " + quoted(dir.dir() + ",in.xml,out.xml,err.xml"),
                  dir);
  EXPECT_EQ(driver_test::exit_status(SYNTAX_ERROR), host.status);
  EXPECT_EQ("5", driver_test::notices(read_file(dir.path("err.xml"))).at(0).substr(0, 1));
}

// Buffer jobs and file jobs without -s, -r and -m share one options fingerprint; those three
// change it, the others do not.
TEST(PreplanningJobs, TheOptionsFingerprintFollowsSteinerRipUpsAndRipMode) {
  scratch_dir dir;
  std::string input = fixture("driver_preplan.xml");
  auto fingerprint = [&](const std::vector<std::string>& options) {
    std::vector<std::string> all = {"-p"};
    all.insert(all.end(), options.begin(), options.end());
    testing::internal::CaptureStdout();
    int result = file_job(all, input, dir.path("out.xml"), dir.path("err.xml"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(ALL_OK, result);
    return driver_test::element_text(read_file(dir.path("out.xml")), "OptionsFingerprint");
  };
  std::string text = read_file(input);
  char* output = nullptr;
  int output_len = 0;
  ASSERT_EQ(ALL_OK,
            Preplanning(text.data(), (int)text.size(), &output, &output_len, nullptr, nullptr));
  std::string buffer =
      driver_test::element_text(std::string(output, (size_t)output_len), "OptionsFingerprint");
  irtp_cleanup();
  ASSERT_EQ(32u, buffer.size());
  EXPECT_EQ(buffer, fingerprint({}));
  EXPECT_EQ(buffer, fingerprint({"-t", "0", "-g", "-n", "-c", "-e"}));
  EXPECT_EQ(buffer, fingerprint({"-r", "1", "-m", "d"}));
  EXPECT_NE(buffer, fingerprint({"-s"}));
  EXPECT_NE(buffer, fingerprint({"-r", "2"}));
  EXPECT_NE(buffer, fingerprint({"-m", "a"}));
}

}  // namespace

namespace {

struct buffer_documents {
  int result = 1;
  std::string output;
  std::string errors;
};

buffer_documents buffer_job(const std::string& text, bool preplan) {
  char* output = nullptr;
  char* errors = nullptr;
  int output_len = 0;
  int errors_len = 0;
  buffer_documents d;
  d.result = (preplan ? Preplanning : Scheduling)(text.data(), (int)text.size(), &output,
                                                  &output_len, &errors, &errors_len);
  if (output) d.output.assign(output, (size_t)output_len);
  if (errors) d.errors.assign(errors, (size_t)errors_len);
  irtp_cleanup();
  return d;
}

// The output without the echo of the input's switch types and topology, which repeats the
// sections as they stand.
std::string without_topology_echo(std::string output) {
  size_t begin = output.find("<SwitchTypes>");
  size_t end = output.find("</Topology>");
  if (begin == std::string::npos || end == std::string::npos) return output;
  return output.erase(begin, end - begin);
}

// A second <Switches> section numbered its switches from 0 again: two switches shared one node
// of the routing graph, messages went unrouted and the job still reported success (a planning
// job ended with -3 and no notice). The numbering goes on across sections, so the split
// topology plans as the whole one does.
TEST(SwitchSections, ASecondSectionPlansAsOneSection) {
  struct section_case {
    const char* fixture;
    const char* split_after;  // where the one section is cut in two
    bool preplan;
  };
  const section_case cases[] = {
      {"preplan_two_switch_sections.xml", nullptr, true},
      {"driver_line.xml", "<Switch Name=\"S1\" Type=\"Device2P\" BridgeDelay=\"2000\"/>\n", false},
  };
  const std::string cut = "    </Switches>\n    <Switches>\n";
  for (const section_case& c : cases) {
    std::string split = read_file(fixture(c.fixture));
    if (c.split_after) {
      size_t at = split.find(c.split_after);
      ASSERT_NE(std::string::npos, at);
      split.insert(at + strlen(c.split_after), cut);
    }
    std::string whole = split;
    size_t at = whole.find(cut);
    ASSERT_NE(std::string::npos, at) << c.fixture;
    whole.erase(at, cut.size());

    buffer_documents one = buffer_job(whole, c.preplan);
    buffer_documents two = buffer_job(split, c.preplan);
    ASSERT_EQ(ALL_OK, one.result) << c.fixture << one.errors;
    EXPECT_EQ(ALL_OK, two.result) << c.fixture << two.errors;
    EXPECT_EQ(one.errors, two.errors) << c.fixture;
    EXPECT_EQ(mask_compiled(without_topology_echo(one.output)),
              mask_compiled(without_topology_echo(two.output)))
        << c.fixture;
  }
}

// A switch that transmits nothing kept the short-preamble correction although its type has no
// port that runs the short preamble: its bridge delay went below 1 and the job ended in an
// internal error. Such a switch keeps the correction only where its type has a short-preamble
// port.
TEST(PreplanningBridgeDelay, AReceiveOnlySwitchKeepsTheCorrectionOnlyWhereItsTypeAllowsIt) {
  struct receive_case {
    const char* edit_from;  // the receive-only D2's type TL, edited
    const char* edit_to;
    const char* d2;
  };
  const receive_case cases[] = {
      {nullptr, nullptr,
       "<Switch Name=\"D2\" AllTxPortsUsingShortPreamble=\"false\" CalculatedBridgeDelay=\"400\""},
      {"<MaxBridgeDelay>400</MaxBridgeDelay>\n      <MaxBridgeDelayFFW>300</MaxBridgeDelayFFW>\n"
       "      <ForwardingMode>Absolute</ForwardingMode>\n      <MinFSO>6000</MinFSO>\n"
       "      <Ports>\n        <Port Nr=\"0\" RxDelay=\"100\" TxDelay=\"50\"/>",
       "<MaxBridgeDelay>1000</MaxBridgeDelay>\n      <MaxBridgeDelayFFW>300</MaxBridgeDelayFFW>\n"
       "      <ForwardingMode>Absolute</ForwardingMode>\n      <MinFSO>6000</MinFSO>\n"
       "      <Ports>\n        <Port Nr=\"0\" RxDelay=\"100\" TxDelay=\"50\" "
       "ShortPreamble100MBitSupported=\"true\"/>",
       "<Switch Name=\"D2\" AllTxPortsUsingShortPreamble=\"true\" CalculatedBridgeDelay=\"520\""},
  };
  for (const receive_case& c : cases) {
    std::string text = read_file(fixture("preplan_receive_only_bridge_delay.xml"));
    if (c.edit_from) {
      size_t at = text.find(c.edit_from);
      ASSERT_NE(std::string::npos, at);
      text.replace(at, strlen(c.edit_from), c.edit_to);
    }
    buffer_documents d = buffer_job(text, true);
    EXPECT_EQ(ALL_OK, d.result) << d.errors;
    EXPECT_TRUE(driver_test::notices(d.errors).empty()) << d.errors;
    EXPECT_NE(std::string::npos, d.output.find(c.d2)) << d.output;
    EXPECT_NE(std::string::npos, d.output.find("FramePreamble=\"8\" StartTime=\"6000\""));
  }
}

}  // namespace
