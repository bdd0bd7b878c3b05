// Properties of whole jobs through the buffer entries:
//  - the order of an input's switch types, switches, links, messages and receivers does not
//    matter: a permuted document gives the same output byte for byte (fingerprints included),
//    apart from the section that repeats the input's switch types and topology as they stand;
//  - every error document, and the output document of every well-formed input, is well-formed
//    XML, for every fixture and example, through both entries (checked by our own check, and by
//    xmllint when it is installed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "irt_planner.h"
#include "planner/model/preplanner.h"
#include "tests/fuzz/xml_well_formed.h"

namespace {

// The examples of the source tree, found from the fixtures (tests/planner/data).
#define IRT_EXAMPLES_DIR MORVIK_TEST_DATA "/../../../examples"

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Job {
  int result = 0;
  std::string output;
  std::string errors;
};

Job run_job(bool preplan, const std::string& input) {
  char* out = nullptr;
  char* err = nullptr;
  int out_len = 0;
  int err_len = 0;
  Job job;
  job.result = (preplan ? Preplanning : Scheduling)(input.data(), static_cast<int>(input.size()),
                                                     &out, &out_len, &err, &err_len);
  if (out) job.output.assign(out, static_cast<size_t>(out_len));
  if (err) job.errors.assign(err, static_cast<size_t>(err_len));
  irtp_cleanup();
  return job;
}

// ---- Permutation of a document's elements ----

// The top-level child elements of the section that starts with open_tag at or after from: their
// [begin, end) ranges in the text. Children are self-closing or end with their own end tag.
std::vector<std::pair<size_t, size_t>> children(const std::string& text, const std::string& tag,
                                                size_t from, size_t* section_end) {
  std::vector<std::pair<size_t, size_t>> list;
  size_t at = text.find("<" + tag + ">", from);
  if (at == std::string::npos) return list;
  size_t end = text.find("</" + tag + ">", at);
  *section_end = end;
  size_t i = at + tag.size() + 2;
  while (true) {
    i = text.find('<', i);
    if (i == std::string::npos || i >= end) break;
    if (text.compare(i, 4, "<!--") == 0) {
      i = text.find("-->", i) + 3;
      continue;
    }
    size_t name_end = text.find_first_of(" \t\r\n/>", i + 1);
    std::string name = text.substr(i + 1, name_end - i - 1);
    size_t close = text.find('>', i);
    size_t stop = text[close - 1] == '/' ? close + 1
                                         : text.find("</" + name + ">", close) + name.size() + 3;
    list.emplace_back(i, stop);
    i = stop;
  }
  return list;
}

// The text with the given ranges (in order, not overlapping) shuffled among their places.
std::string shuffle_ranges(const std::string& text,
                           const std::vector<std::pair<size_t, size_t>>& ranges,
                           std::mt19937& random) {
  if (ranges.size() < 2) return text;
  std::vector<size_t> order(ranges.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  std::string result = text.substr(0, ranges[0].first);
  for (size_t i = 0; i < ranges.size(); ++i) {
    const auto& r = ranges[order[i]];
    result += text.substr(r.first, r.second - r.first);
    size_t gap_end = i + 1 < ranges.size() ? ranges[i + 1].first : text.size();
    result += text.substr(ranges[i].second, gap_end - ranges[i].second);
  }
  return result;
}

std::string shuffle_section(const std::string& text, const std::string& tag,
                            std::mt19937& random) {
  size_t end = 0;
  return shuffle_ranges(text, children(text, tag, 0, &end), random);
}

// Each message's receivers shuffled among their own places.
std::string shuffle_receivers(const std::string& text, std::mt19937& random) {
  size_t end = 0;
  std::vector<std::pair<size_t, size_t>> messages = children(text, "Messages", 0, &end);
  std::string result = text;
  // From the last message back, so that the earlier ranges stay valid.
  for (size_t k = messages.size(); k-- > 0;) {
    std::string message =
        result.substr(messages[k].first, messages[k].second - messages[k].first);
    std::vector<std::pair<size_t, size_t>> receivers;
    for (size_t at = message.find("<Receiver "); at != std::string::npos;
         at = message.find("<Receiver ", at + 1))
      receivers.emplace_back(at, message.find("/>", at) + 2);
    result.replace(messages[k].first, messages[k].second - messages[k].first,
                   shuffle_ranges(message, receivers, random));
  }
  return result;
}

std::string permuted(const std::string& text, unsigned seed) {
  std::mt19937 random(seed);
  std::string s = text;
  for (const char* tag : {"SwitchTypes", "Switches", "Links", "Messages"})
    s = shuffle_section(s, tag, random);
  return shuffle_receivers(s, random);
}

// The output document without the build's time and without the repeated input sections, which
// stand as they stand in the input.
std::string comparable(std::string document) {
  size_t at = document.find("Compiled=\"");
  if (at != std::string::npos) document.erase(at + 10, document.find('"', at + 10) - at - 10);
  size_t begin = document.find("  <SwitchTypes>");
  size_t end = document.find("  <Messages>");
  if (begin != std::string::npos && end != std::string::npos && begin < end)
    document.erase(begin, end - begin);
  return document;
}

struct PermutedCase {
  const char* file;  // under the fixtures, or "examples/..." under the examples
};

std::string case_path(const char* file) {
  std::string f = file;
  if (f.rfind("examples/", 0) == 0) return std::string(IRT_EXAMPLES_DIR) + f.substr(8);
  return std::string(MORVIK_TEST_DATA) + "/" + f;
}

class PermutedInput : public testing::TestWithParam<PermutedCase> {};

TEST_P(PermutedInput, GivesTheSameOutput) {
  std::string input = read_file(case_path(GetParam().file));
  ASSERT_FALSE(input.empty());
  Job reference = run_job(false, input);
  ASSERT_TRUE(reference.result == ALL_OK || reference.result == WARNINGS_ISSUED)
      << reference.result << "\n" << reference.errors;
  ASSERT_NE(std::string::npos, reference.output.find("<Fingerprints>"));
  int moved = 0;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::string other = permuted(input, seed);
    if (other == input) continue;
    ++moved;
    Job job = run_job(false, other);
    EXPECT_EQ(reference.result, job.result) << "seed " << seed;
    EXPECT_EQ(reference.errors, job.errors) << "seed " << seed;
    EXPECT_EQ(comparable(reference.output), comparable(job.output)) << "seed " << seed;
  }
  EXPECT_GT(moved, 0) << "no seed changed the document";
}

INSTANTIATE_TEST_SUITE_P(
    WholeJobs, PermutedInput,
    testing::Values(PermutedCase{"examples/line_of_three.xml"},
                    PermutedCase{"examples/ring_of_four.xml"},
                    PermutedCase{"examples/dfp_chain.xml"}, PermutedCase{"props_multicast.xml"},
                    PermutedCase{"props_ring_20.xml"}, PermutedCase{"props_comb_30.xml"},
                    PermutedCase{"props_mesh_20.xml"}, PermutedCase{"props_line_20.xml"}),
    [](const testing::TestParamInfo<PermutedCase>& info) {
      std::string name = std::filesystem::path(info.param.file).stem().string();
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// The permutation itself moves what it should: a multicast message's receivers and the
// switches change places, and nothing is lost.
TEST(PermutedInput, MovesElementsAndKeepsThemAll) {
  std::string input = read_file(case_path("props_multicast.xml"));
  std::string other = permuted(input, 3);
  EXPECT_NE(input, other);
  EXPECT_EQ(input.size(), other.size());
  std::string a = input, b = other;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
  EXPECT_NE(input.find("<Receiver Switch=\"D1\"/>"), other.find("<Receiver Switch=\"D1\"/>"));
}

// ---- Well-formed documents ----

std::vector<std::string> document_inputs() {
  std::vector<std::string> files;
  for (const char* dir : {MORVIK_TEST_DATA, IRT_EXAMPLES_DIR})
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.path().extension() == ".xml") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

bool xmllint_installed() { return system("xmllint --version >/dev/null 2>&1") == 0; }

TEST(WellFormedDocuments, EveryInputThroughBothEntries) {
  std::vector<std::string> files = document_inputs();
  ASSERT_GT(files.size(), 10u);
  std::string dir = testing::TempDir() + "wellformed-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  std::vector<std::string> written;
  for (const std::string& file : files) {
    std::string input = read_file(file);
    bool input_well_formed = !xml_fault(input.data(), input.size(), nullptr);
    for (bool preplan : {false, true}) {
      Job job = run_job(preplan, input);
      std::string what = file + (preplan ? " (Preplanning)" : " (Scheduling)");
      EXPECT_TRUE(job.result <= ALL_OK && job.result >= WARNINGS_ISSUED) << what;
      const char* fault = xml_fault(job.errors.data(), job.errors.size(), "IRT_PlanningErrors");
      EXPECT_EQ(nullptr, fault) << what << ": error document: " << fault << "\n" << job.errors;
      std::string base = dir + "/" + std::to_string(written.size());
      std::ofstream(base + "_error.xml", std::ios::binary) << job.errors;
      written.push_back(base + "_error.xml");
      // The output repeats the input's sections as they stand: well-formed when the input is.
      if (!job.output.empty() && input_well_formed) {
        fault = xml_fault(job.output.data(), job.output.size(), nullptr);
        EXPECT_EQ(nullptr, fault) << what << ": output document: " << fault;
        std::ofstream(base + "_output.xml", std::ios::binary) << job.output;
        written.push_back(base + "_output.xml");
      }
    }
  }
  if (xmllint_installed()) {
    std::string list = dir + "/list";
    std::ofstream names(list);
    for (const std::string& w : written) names << w << "\n";
    names.close();
    std::string command = "xargs xmllint --noout < " + list + " 2>" + dir + "/xmllint.log";
    EXPECT_EQ(0, system(command.c_str())) << read_file(dir + "/xmllint.log");
  } else {
    std::cout << "xmllint not installed: only our own check ran\n";
  }
  std::filesystem::remove_all(dir);
}

// A buffer job that a failed check ends still hands back its error document, ended after notice
// 40, with or without an output buffer, and frees what it made (the sanitizer variant sees every
// block); the next job runs as usual. No input is known to end in a failed check: a stray
// Preplanner makes the job's own fail its check once the job has its error list and problem.
struct FailedCheckCase {
  const char* file;
  bool preplan;
  bool stray_preplanner;
};

class BufferJobEndedByAFailedCheck : public testing::TestWithParam<FailedCheckCase> {};

TEST_P(BufferJobEndedByAFailedCheck, HandsBackTheErrorDocument) {
  std::string input = read_file(case_path(GetParam().file));
  ASSERT_FALSE(input.empty());
  for (bool with_output : {true, false}) {
    char* out = nullptr;
    char* err = nullptr;
    int out_len = 0;
    int err_len = 0;
    int result;
    {
      std::unique_ptr<Preplanner> stray(GetParam().stray_preplanner ? new Preplanner() : nullptr);
      result = (GetParam().preplan ? Preplanning : Scheduling)(
          input.data(), static_cast<int>(input.size()), with_output ? &out : nullptr,
          with_output ? &out_len : nullptr, &err, &err_len);
    }
    EXPECT_EQ(INTERNAL_ERROR, result);
    EXPECT_EQ(nullptr, out);
    ASSERT_NE(nullptr, err);
    std::string errors(err, static_cast<size_t>(err_len));
    EXPECT_EQ(nullptr, xml_fault(errors.data(), errors.size(), "IRT_PlanningErrors")) << errors;
    EXPECT_NE(std::string::npos, errors.find("Nr=\"40\"")) << errors;
    irtp_cleanup();
  }
  Job next = run_job(false, read_file(case_path("examples/line_of_three.xml")));
  EXPECT_EQ(ALL_OK, next.result) << next.errors;
}

INSTANTIATE_TEST_SUITE_P(
    WholeJobs, BufferJobEndedByAFailedCheck,
    testing::Values(FailedCheckCase{"preplan_base.xml", true, true}),
    [](const testing::TestParamInfo<FailedCheckCase>& info) {
      std::string name = std::filesystem::path(info.param.file).stem().string();
      return name.substr(name.find('_') + 1);
    });

// Our own check must see the faults it is there for, or the test above proves nothing.
TEST(WellFormedDocuments, OwnCheckSeesFaults) {
  struct Case {
    const char* text;
    bool good;
  } cases[] = {
      {"<?xml version=\"1.0\"?>\n<A x=\"1\" y='2'><B/><!-- c --><C>t &amp; u</C></A>\n", true},
      {"<A><B></A></B>", false},
      {"<A x=\"1\" x=\"2\"/>", false},
      {"<A x=\"a<b\"/>", false},
      {"<A>a & b</A>", false},
      {"<A/><B/>", false},
      {"<A>", false},
      {"<A x=1/>", false},
      {"<A>\x01</A>", false},
      {"text<A/>", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.good, xml_fault(c.text, strlen(c.text), nullptr) == nullptr) << c.text;
  EXPECT_NE(nullptr, xml_fault("<B/>", 4, "A"));
}

}  // namespace
