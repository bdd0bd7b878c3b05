// The users' table of notices (docs/notices.md) against the catalogue in the code: every notice has
// one row with its number, its exact text, its class and the result code that class leads to, and
// no row names a notice the catalogue lacks. The table's cells are split at unescaped "|", so a
// text holding "\|" or a character reference such as "&lt;" is compared as the catalogue holds it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "planner/model/error.h"

namespace {

// One table row: the cells between the outer bars, trimmed, with "\|" turned back into "|".
std::vector<std::string> split_row(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  bool open = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (c == '|') {
      if (open) cells.push_back(cell);
      cell.clear();
      open = true;
    } else {
      cell += c;
    }
  }
  for (std::string& s : cells) {
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t\r");
    s = b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  }
  return cells;
}

struct DocRow {
  int line;
  std::string text;
  std::string cls;
  std::string result;
};

// The result code a notice of this class leads to when it is the worst one of a job.
std::string result_of_class(const char* cls) {
  if (cls[0] == 'w') return "-7";
  switch (cls[1]) {
    case 'x':
      return "-1";
    case 's':
      return "-2";
    case 'm':
      return "-6";
    case 'i':
      return "-5";
  }
  return "?";
}

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Every way the table and the catalogue disagree, one line each; empty when they agree. Rows are
// the lines of the first table headed "| Nr | Text |" whose first cell is a number; the text cell
// is written as one code span.
std::vector<std::string> disagreements(const std::string& doc, const ErrorEntry* catalogue,
                                       int size) {
  std::vector<std::string> found;
  std::map<int, DocRow> rows;
  std::istringstream in(doc);
  std::string line;
  int line_nr = 0;
  int last_nr = 0;
  bool in_table = false;
  bool seen_table = false;
  while (std::getline(in, line)) {
    ++line_nr;
    if (!in_table) {
      // Only the table whose header begins with Nr and Text; other tables may hold numbers too.
      std::vector<std::string> head = line.empty() || line[0] != '|' || seen_table
                                          ? std::vector<std::string>()
                                          : split_row(line);
      in_table = seen_table = head.size() >= 2 && head[0] == "Nr" && head[1] == "Text";
      continue;
    }
    if (line.empty() || line[0] != '|') {
      in_table = false;
      continue;
    }
    std::vector<std::string> cells = split_row(line);
    if (cells.empty() || !all_digits(cells[0])) continue;
    std::string where = "line " + std::to_string(line_nr) + ": ";
    if (cells.size() < 4) {
      found.push_back(where + "fewer than four cells");
      continue;
    }
    int nr = std::stoi(cells[0]);
    const std::string& text = cells[1];
    if (text.size() < 2 || text.front() != '`' || text.back() != '`') {
      found.push_back(where + "the text of notice " + cells[0] + " is not one code span");
      continue;
    }
    if (nr <= last_nr) found.push_back(where + "notice " + cells[0] + " out of order");
    last_nr = nr;
    if (rows.count(nr)) {
      found.push_back(where + "notice " + cells[0] + " twice");
      continue;
    }
    rows[nr] = DocRow{line_nr, text.substr(1, text.size() - 2), cells[2], cells[3]};
  }
  if (!seen_table) found.push_back("no table with the header | Nr | Text |");
  std::map<int, bool> known;
  for (int i = 0; i < size; ++i) {
    const ErrorEntry& e = catalogue[i];
    known[e.m_nr] = true;
    auto it = rows.find(e.m_nr);
    std::string nr = std::to_string(e.m_nr);
    if (it == rows.end()) {
      found.push_back("notice " + nr + " has no row");
      continue;
    }
    const DocRow& r = it->second;
    std::string where = "line " + std::to_string(r.line) + ": notice " + nr + " ";
    if (r.text != e.m_message)
      found.push_back(where + "text \"" + r.text + "\", catalogue \"" + e.m_message + "\"");
    if (r.cls != e.m_class)
      found.push_back(where + "class " + r.cls + ", catalogue " + e.m_class);
    if (r.result != result_of_class(e.m_class))
      found.push_back(where + "result " + r.result + ", class gives " + result_of_class(e.m_class));
  }
  for (const auto& row : rows)
    if (!known.count(row.first))
      found.push_back("line " + std::to_string(row.second.line) + ": notice " +
                      std::to_string(row.first) + " is not in the catalogue");
  return found;
}

// docs/notices.md of the source tree: the first ancestor of the test data folder that holds it.
std::string notices_doc_path() {
  std::string dir = MORVIK_TEST_DATA;
  for (int up = 0; up < 8; ++up) {
    std::string candidate = dir + "/docs/notices.md";
    if (std::ifstream(candidate)) return candidate;
    size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos || slash == 0) break;
    dir = dir.substr(0, slash);
  }
  return "";
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

TEST(NoticesDoc, TableAgreesWithTheCatalogue) {
  std::string path = notices_doc_path();
  ASSERT_FALSE(path.empty()) << "docs/notices.md not found above " << MORVIK_TEST_DATA;
  std::vector<std::string> found =
      disagreements(read_text(path), error_catalogue(), ERROR_CATALOGUE_SIZE);
  EXPECT_TRUE(found.empty()) << path << ":\n" << joined(found);
}

// A small catalogue with the awkward texts: a character reference, a bar, two blanks in a row.
const ErrorEntry SAMPLE[] = {
    {1, "esc", "one  two"},
    {2, "ext", "no &lt;A&gt; in &lt;B&gt;!"},
    {3, "wmc", "left | right"},
};

const char* const GOOD_TABLE =
    "| Code | Name |\n"
    "|---:|---|\n"
    "| 0 | `ALL_OK` |\n"
    "\n"
    "| Nr | Text | Class | Result | Details |\n"
    "|---:|---|---|---|---|\n"
    "| 1 | `one  two` | esc | -2 | Var |\n"
    "| 2 | `no &lt;A&gt; in &lt;B&gt;!` | ext | -1 | |\n"
    "| 3 | `left \\| right` | wmc | -7 | Msg, Switch |\n";

TEST(NoticesDoc, SampleTableWithEscapesAgrees) {
  EXPECT_EQ(joined(disagreements(GOOD_TABLE, SAMPLE, 3)), "");
}

struct BadTable {
  const char* name;
  const char* from;  // replaced in the good table
  const char* to;
  const char* expected;  // a piece of the one disagreement reported
};

const BadTable BAD_TABLES[] = {
    {"blanks_collapsed", "`one  two`", "`one two`", "notice 1 text \"one two\""},
    {"reference_decoded", "`no &lt;A&gt; in &lt;B&gt;!`", "`no <A> in <B>!`",
     "notice 2 text \"no <A> in <B>!\""},
    {"bar_unescaped", "`left \\| right`", "`left | right`", "not one code span"},
    {"wrong_class", "| ext | -1 |", "| esc | -1 |", "notice 2 class esc"},
    {"wrong_result", "| wmc | -7 |", "| wmc | -6 |", "notice 3 result -6"},
    {"row_missing", "| 2 | `no &lt;A&gt; in &lt;B&gt;!` | ext | -1 | |\n", "",
     "notice 2 has no row"},
    {"row_unknown", "| 3 |", "| 4 |", "notice 4 is not in the catalogue"},
    {"no_code_span", "`one  two`", "one  two", "not one code span"},
    {"header_missing", "| Nr | Text |", "| Number | Text |", "no table with the header"},
};

class NoticesDocFault : public testing::TestWithParam<BadTable> {};

TEST_P(NoticesDocFault, IsReported) {
  const BadTable& t = GetParam();
  std::string table = GOOD_TABLE;
  size_t at = table.find(t.from);
  ASSERT_NE(at, std::string::npos) << t.from;
  table.replace(at, std::string(t.from).size(), t.to);
  std::string found = joined(disagreements(table, SAMPLE, 3));
  EXPECT_NE(found.find(t.expected), std::string::npos) << found;
}

INSTANTIATE_TEST_SUITE_P(Table, NoticesDocFault, testing::ValuesIn(BAD_TABLES),
                         [](const testing::TestParamInfo<BadTable>& info) {
                           return std::string(info.param.name);
                         });

TEST(NoticesDoc, RepeatedRowIsReported) {
  std::string table = std::string(GOOD_TABLE) + "| 3 | `left \\| right` | wmc | -7 | |\n";
  std::string found = joined(disagreements(table, SAMPLE, 3));
  EXPECT_NE(found.find("notice 3 twice"), std::string::npos) << found;
}

}  // namespace
