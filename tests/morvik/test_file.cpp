// Files: lines with LF and CR LF ends, without a final line feed and of an empty file, in stream,
// mapped and memory mode; a read-only input, a missing one that is not created, the caller's
// buffer left unchanged, long lines in pieces, positions and rewinding, default extensions,
// writing bytes and lines, the NUL checks of text mode and the free functions on paths.
#include <gtest/gtest.h>

#include "support/scratch_file.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Morvik/assertion.h"
#include "Morvik/file.h"
#include "support/check_hook.h"

using namespace morvik;
namespace fs = std::filesystem;

namespace {

using morvik_test::failure_of;

std::string data_path(const char* name) { return std::string(MORVIK_TEST_DATA) + "/" + name; }

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes it, so
// the file is complete before a test opens it. Existing content is replaced.
void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Collects from the current position on, so a test that has already taken a line gets only the
// rest. Each line is copied into a string, which keeps the result independent of what the next
// get_line does with its buffer.
std::vector<std::string> all_lines(file& f) {
  std::vector<std::string> lines;
  while (const char* line = f.get_line()) lines.push_back(line);
  return lines;
}

// A scratch directory of its own per test.
class File : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // A parameterised test's name contains a slash, as in YieldsEveryLineWithoutItsEnd/3, which
    // makes m_dir two levels deep here; create_directories makes both. Removing first clears what
    // an interrupted run left.
    m_dir = fs::path(testing::TempDir()) / (std::string("file_") + info->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_dir, ec);
  }
  std::string scratch(const char* name) const { return (m_dir / name).string(); }

  fs::path m_dir;
  // While this object lives, a failed check throws instead of ending the process, which lets
  // failure_of hand its message to the test.
  morvik_test::scoped_throwing_hook m_hook;
};

}  // namespace

enum read_mode { by_stream, by_map, by_memory };

struct lines_case {
  const char* fixture;
  std::vector<std::string> lines;
};

class FileLines : public File,
                  public ::testing::WithParamInterface<std::tuple<lines_case, read_mode>> {};

TEST_P(FileLines, YieldsEveryLineWithoutItsEnd) {
  const lines_case& c = std::get<0>(GetParam());
  read_mode mode = std::get<1>(GetParam());
  std::string path = data_path(c.fixture);
  std::string bytes = read_bytes(path);
  file f;
  if (mode == by_memory)
    f.open_memory(bytes.data(), bytes.size());
  else
    f.open(path.c_str(), nullptr, "r", mode == by_map);
  EXPECT_EQ(all_lines(f), c.lines);
  EXPECT_EQ(f.get_line(), nullptr);
  EXPECT_EQ(f.get_line(), nullptr);
  if (mode != by_stream) {
    // The view holds the bytes as they were, no terminator left behind.
    EXPECT_EQ(f.size(), bytes.size());
    EXPECT_EQ(std::string(f.text(), f.size()), bytes);
  }
  f.close();
  EXPECT_EQ(read_bytes(path), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FileLines,
    ::testing::Combine(
        ::testing::Values(lines_case{"file_lf.txt", {"first", "second", "", "last"}},
                          lines_case{"file_crlf.txt", {"first", "second", "", "last"}},
                          lines_case{"file_no_final_newline.txt", {"<Root>", "  <A/>", "</Root>"}},
                          lines_case{"file_empty.txt", {}}),
        ::testing::Values(by_stream, by_map, by_memory)));

TEST_F(File, MemoryBufferIsReadFromACopy) {
  // A literal lives in read-only memory: a terminator written into it would crash.
  static const char literal[] = "a\r\nb\nlast>";
  file f;
  f.open_memory(literal, sizeof literal - 1);
  EXPECT_STREQ(f.get_line(), "a");
  EXPECT_STREQ(literal, "a\r\nb\nlast>");
  EXPECT_EQ(all_lines(f), (std::vector<std::string>{"b", "last>"}));

  std::string buffer = "x\ny\n";
  const std::string before = buffer;
  file g;
  g.open_memory(buffer.data(), buffer.size());
  EXPECT_STREQ(g.get_line(), "x");
  EXPECT_EQ(buffer, before);
  g.close();
  EXPECT_EQ(buffer, before);

  file empty;
  empty.open_memory(nullptr, 0);
  EXPECT_EQ(empty.get_line(), nullptr);
  EXPECT_EQ(empty.size(), 0u);
}

// Only a carriage return directly before a line feed belongs to the line end. The bytes split as a
// CR b, then an empty line from CR LF, an empty line from the bare LF, and CR c, which ends with
// the input.
TEST_F(File, LinesKeepCarriageReturnsInside) {
  const char bytes[] = "a\rb\n\r\n\n\rc";
  file f;
  f.open_memory(bytes, sizeof bytes - 1);
  EXPECT_EQ(all_lines(f), (std::vector<std::string>{"a\rb", "", "", "\rc"}));
}

TEST_F(File, ReadOnlyInputIsMappedPrivately) {
  std::string path = scratch("input.xml");
  write_bytes(path, "<A>\n</A>\n");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  {
    file f(path.c_str(), "xml", "r", true);
    EXPECT_FALSE(f.extension_added());
    EXPECT_EQ(all_lines(f), (std::vector<std::string>{"<A>", "</A>"}));
  }
  EXPECT_EQ(read_bytes(path), "<A>\n</A>\n");
  // A read-only file keeps its directory from being removed on Windows.
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(File, MissingInputIsNotCreated) {
  std::string path = scratch("missing.xml");
  testing::internal::CaptureStderr();
  std::string failure = failure_of([&] { file f(path.c_str(), nullptr, "r", true); }).message;
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(failure, "");  // the fatal system report carries an empty message
  EXPECT_NE(err.find("could open file " + path + "\n"), std::string::npos) << err;
  EXPECT_NE(err.find("CreateFile:\nError ["), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(path));

  testing::internal::CaptureStderr();
  failure_of([&] { file f(path.c_str(), nullptr, "r", false); });
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("could not open file " + path + "\n"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(File, LongLinesArriveInPiecesFromAStream) {
  std::string path = scratch("long.txt");
  write_bytes(path, std::string(5000, 'x') + "\nend\n");
  // With a buffer of 4096 bytes one is needed for the terminator, so a piece holds at most 4095
  // characters: 5000 gives 4095 and 905. Nothing in the returned text tells that a line goes on.
  file f(path.c_str(), nullptr, "r", false, 4096);
  std::vector<std::string> lines = all_lines(f);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(4095, 'x'));
  EXPECT_EQ(lines[1], std::string(905, 'x'));
  EXPECT_EQ(lines[2], "end");

  // Any other buffer size comes from the C runtime and cuts the same way.
  file g(path.c_str(), nullptr, "r", false, 1000);
  // Pieces of 999 characters: five make 4995, the sixth holds the last 5, and end is the seventh.
  // The size is 5000 + 1 + 4 = 5005 bytes, line feeds included.
  EXPECT_EQ(all_lines(g).size(), 7u);
  EXPECT_EQ(g.size(), 5005u);
}

TEST_F(File, PositionsAndRewinding) {
  const char bytes[] = "ab\r\ncd\nef";
  file f;
  f.open_memory(bytes, sizeof bytes - 1);
  EXPECT_EQ(f.position(), 0u);
  EXPECT_STREQ(f.get_line(), "ab");
  // Positions count the bytes of the line end, though get_line does not return them: ab with CR LF
  // takes offsets 0 to 3, cd with LF 4 to 6.
  EXPECT_EQ(f.position(), 4u);
  EXPECT_STREQ(f.get_line(), "cd");
  EXPECT_EQ(f.position(), 7u);
  EXPECT_TRUE(f.rewind());
  // Two lines have been handed out by now, so the view equals the input only if no terminator is
  // left in it.
  EXPECT_EQ(std::string(f.text(), f.size()), std::string(bytes));
  EXPECT_STREQ(f.get_line(), "ab");

  char buf[3] = {0};
  // The arguments are buffer, count and position. A read is all or nothing: the input has 9 bytes,
  // so 3 bytes from 7 would need 10 and give null, while 2 from 7 end exactly at 9.
  EXPECT_EQ(f.get(buf, 2, 4), buf);
  EXPECT_EQ(std::string(buf, 2), "cd");
  EXPECT_EQ(f.get(buf, 3, 7), nullptr);
  EXPECT_EQ(f.get(buf, 1, 100), nullptr);
  EXPECT_EQ(f.get(buf, 2, 7), buf);
  EXPECT_EQ(std::string(buf, 2), "ef");

  std::string path = scratch("stream.txt");
  write_bytes(path, "one\ntwo\n");
  file s(path.c_str(), nullptr, "rb", false);
  EXPECT_STREQ(s.get_line(), "one");
  EXPECT_EQ(s.position(), 4u);
  EXPECT_EQ(all_lines(s).size(), 1u);
  EXPECT_TRUE(s.rewind());
  EXPECT_STREQ(s.get_line(), "one");
  EXPECT_EQ(s.size(), 8u);
  EXPECT_STREQ(s.get_line(), "two");
}

struct extension_case {
  const char* name;
  const char* expected;
  bool added;
};

class FileExtension : public File, public ::testing::WithParamInterface<extension_case> {};

TEST_P(FileExtension, DefaultExtensionIsAppendedWhenMissing) {
  // With NO_BUFFER the constructor settles the name but leaves the file unopened, so none of these
  // names has to exist.
  file f(GetParam().name, "xml", "r", false, file::NO_BUFFER);
  EXPECT_STREQ(f.name(), GetParam().expected);
  EXPECT_EQ(f.extension_added(), GetParam().added);
  EXPECT_FALSE(f.is_open());
}

// Only the given extension counts, so plan.txt becomes plan.txt.xml, and only the last path
// component is looked at: the dot in dir.v1 does not pass for an extension.
INSTANTIATE_TEST_SUITE_P(Names, FileExtension,
                         ::testing::Values(extension_case{"plan", "plan.xml", true},
                                           extension_case{"plan.xml", "plan.xml", false},
                                           extension_case{"plan.txt", "plan.txt.xml", true},
                                           extension_case{"dir.v1/plan", "dir.v1/plan.xml", true}));

TEST_F(File, WritingBytesAndLines) {
  std::string path = scratch("out.txt");
  {
    file f(path.c_str(), nullptr, "w+b", false);
    f.put("abc", 3);
    f.put_line("line");
    // The third argument is a position: X replaces the b at offset 1 and adds no length, leaving 3
    // bytes of abc and 6 of the line with its CR LF, 9 in all.
    f.put("X", 1, 1);
    EXPECT_EQ(f.size(), 9u);
    char nul[2] = {'a', '\0'};
    f.put(nul, 2, 9);
  }
  // The block has closed the file, so all output is on disk. The length 11 is given because the
  // NUL at the end would otherwise cut the expected string.
  EXPECT_EQ(read_bytes(path), std::string("aXcline\r\na\0", 11));

  file t(path.c_str(), nullptr, "r+", false);
  char buf[16];
  // The file's eleventh byte is the NUL written above, so a text-mode read of all 11 bytes is
  // refused, while the 4 bytes from offset 3 hold none and are read. The last get asks for 16 of
  // 11 bytes and returns null.
  EXPECT_EQ(failure_of([&] { t.get(buf, 11); }).message,
            "binary file! should have been opened with \"rb\"");
  EXPECT_EQ(failure_of([&] { t.put("\0", 1); }).message,
            "binary file! should have been opened with \"wb\"");
  EXPECT_EQ(t.get(buf, 4, 3), buf);
  EXPECT_EQ(std::string(buf, 4), "line");
  EXPECT_EQ(t.get(buf, 16, 0), nullptr);
}

TEST_F(File, StandardStreams) {
  file out("-", nullptr, "w", false);
  EXPECT_EQ(out.stream(), stdout);
  EXPECT_EQ(out.name(), nullptr);
  out.close();
  EXPECT_EQ(out.stream(), nullptr);
  EXPECT_EQ(fflush(stdout), 0);
  EXPECT_FALSE(ferror(stdout));
  file in("-", nullptr, "r", false);
  EXPECT_EQ(in.stream(), stdin);

  FILE* tmp = morvik_test::scratch_file();
  ASSERT_NE(tmp, nullptr);
  fputs("given\nstream\n", tmp);
  std::rewind(tmp);
  {
    file given(tmp);
    EXPECT_EQ(all_lines(given), (std::vector<std::string>{"given", "stream"}));
  }
  // The stream was opened elsewhere and stays open.
  EXPECT_GE(fputs("more", tmp), 0);
  fclose(tmp);
}

TEST_F(File, IsWritable) {
  EXPECT_FALSE(file::is_writable(nullptr));
  EXPECT_FALSE(file::is_writable(""));
  EXPECT_TRUE(file::is_writable(scratch("new.xml").c_str()));
  EXPECT_FALSE(file::is_writable(scratch("no_dir/new.xml").c_str()));
  EXPECT_FALSE(file::is_writable(m_dir.string().c_str()));
  std::string existing = scratch("existing.xml");
  write_bytes(existing, "x");
  EXPECT_TRUE(file::is_writable(existing.c_str()));
  // A file on the way is no directory to write into.
  EXPECT_FALSE(file::is_writable((existing + "/new.xml").c_str()));

  fs::path cwd = fs::current_path();
  fs::current_path(m_dir);
  EXPECT_TRUE(file::is_writable("in_current_directory.xml"));
  // The current directory belongs to the whole process, so it is put back before TearDown removes
  // m_dir. The check before it uses EXPECT, which goes on after a failure, so this line is still
  // reached.
  fs::current_path(cwd);
}

TEST_F(File, PathFunctions) {
  std::string deep = scratch("a/b/c");
  EXPECT_FALSE(is_directory(deep.c_str()));
  EXPECT_TRUE(make_directories(deep.c_str()));
  EXPECT_TRUE(is_directory(deep.c_str()));
  EXPECT_TRUE(is_directory((deep + "/").c_str()));
  EXPECT_TRUE(make_directories(deep.c_str()));
  EXPECT_FALSE(make_directories(nullptr));

  std::string f = scratch("a/f.txt");
  write_bytes(f, "12345");
  EXPECT_TRUE(is_regular_file(f.c_str()));
  EXPECT_FALSE(is_regular_file(deep.c_str()));
  EXPECT_FALSE(is_regular_file(nullptr));
  EXPECT_FALSE(is_regular_file(scratch("none").c_str()));
  EXPECT_FALSE(make_directories((f + "/sub").c_str()));
  EXPECT_EQ(file_size(f.c_str()), 5);
  EXPECT_EQ(file_size(scratch("none").c_str()), -1);
  EXPECT_GT(file_mtime(f.c_str()), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(failure_of([&] { file_mtime(scratch("none").c_str()); }).message, "");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("could not stat file"), std::string::npos);

  std::string g = scratch("a/g.txt");
  EXPECT_EQ(rename_file(f.c_str(), g.c_str()), 0);
  EXPECT_FALSE(fs::exists(f));
  EXPECT_EQ(remove_file(g.c_str()), 0);
  EXPECT_FALSE(fs::exists(g));
  EXPECT_NE(remove_file(g.c_str()), 0);

  // The trailing slash is dropped except where it is the whole path, since removing it from the
  // root would leave an empty name.
  normalized_path root("/");
  EXPECT_STREQ(root.c_str(), "/");
  normalized_path dir("x/y/");
  EXPECT_STREQ(dir.c_str(), "x/y");
}
