// The command-host entries and the shared library: splitting the argument string, the job's
// working directory, the process ending with the result, the command host's exit statuses, the
// library's exported names, and what an installation puts under its prefix.
#include <gtest/gtest.h>

#include <string>

#include "planner/job/driver.h"
#include "platform/os.h"
#include "tests/planner/job/test_driver_support.h"

namespace {

using driver_test::exists;
using driver_test::exit_status;
using driver_test::fixture;
using driver_test::quoted;
using driver_test::read_file;
using driver_test::run_process;
using driver_test::scratch_dir;

TEST(RunArguments, TheStringSplitsAtCommasIntoFiveFields) {
  struct split_case {
    const char* text;
    const char* fields[5];
  };
  const split_case cases[] = {
      {"dir,in.xml,out.xml,err.xml", {"dir", "in.xml", "out.xml", "err.xml", ""}},
      {"dir,in.xml,out.xml,err.xml,log.txt,more", {"dir", "in.xml", "out.xml", "err.xml", "log.txt"}},
      {"dir,in.xml", {"dir", "in.xml", "", "", ""}},
      {",in.xml,out.xml,err.xml", {"", "", "", "", ""}},
      {"in.xml", {"", "", "", "", ""}},
      {"", {"", "", "", "", ""}},
      {"dir,in.xml,,err.xml", {"dir", "in.xml", "", "err.xml", ""}},
      {"dir,in.xml,out.xml,err.xml,", {"dir", "in.xml", "out.xml", "err.xml", ""}},
      {" d ,a b,", {" d ", "a b", "", "", ""}},
  };
  for (const split_case& c : cases) {
    RunArguments a = split_run_arguments(c.text);
    const morvik::string* got[] = {&a.m_dir, &a.m_input, &a.m_output, &a.m_error, &a.m_log};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(c.fields[i], got[i]->c_str()) << c.text << " " << i;
  }
  RunArguments none = split_run_arguments(nullptr);
  EXPECT_TRUE(none.m_dir.is_empty());
  EXPECT_TRUE(none.m_input.is_empty());
}

// The entry ends the process with a negative result; called in a child.
[[noreturn]] void run_scheduler_entry(std::string args) {
  IRTRunScheduler(nullptr, nullptr, &args[0], 0);
  _exit(0);
}

TEST(RunEntries, ANegativeResultEndsTheProcessWithIt) {
  scratch_dir dir;
  std::string in_dir = dir.dir() + "," + fixture("driver_syntax_error.xml") + ",out.xml,err.xml";
  EXPECT_EXIT(run_scheduler_entry(in_dir), testing::ExitedWithCode(exit_status(SYNTAX_ERROR)), "");
  EXPECT_TRUE(exists(dir.path("err.xml")));
  EXPECT_TRUE(exists(dir.path("out.xml")));
  EXPECT_EXIT(run_scheduler_entry(",in.xml,out.xml,err.xml"),
              testing::ExitedWithCode(exit_status(RESOURCE_ERROR)), "no readable file \\(null\\)");
  EXPECT_EXIT(IRTRunPreplanner(nullptr, nullptr, nullptr, 0),
              testing::ExitedWithCode(exit_status(RESOURCE_ERROR)), "no readable file \\(null\\)");
}

// A directory that cannot be entered ends the job before any file of the host's directory is
// touched.
TEST(RunEntries, AWorkingDirectoryThatCannotBeEnteredGivesResourceError) {
  scratch_dir dir;
  std::string args = dir.path("missing") + "," + fixture("driver_syntax_error.xml") + "," +
                     dir.path("out.xml") + "," + dir.path("err.xml");
  EXPECT_EXIT(run_scheduler_entry(args), testing::ExitedWithCode(exit_status(RESOURCE_ERROR)),
              "can not change to directory .*missing");
  EXPECT_FALSE(exists(dir.path("err.xml")));
}

// A job that returns leaves the host in its own working directory.
TEST(RunEntries, AJobThatSucceedsReturnsToTheHostsDirectory) {
  scratch_dir dir;
  char* before = morvik::os_current_directory_copy();
  std::string args = dir.dir() + "," + fixture("driver_line.xml") + ",out.xml,err.xml,log.txt";
  IRTRunScheduler(nullptr, nullptr, &args[0], 0);
  char* after = morvik::os_current_directory_copy();
  EXPECT_STREQ(before, after);
  free(before);
  free(after);
  EXPECT_NE(std::string::npos, read_file(dir.path("out.xml")).find("<IRT_PlanningOutput"));
  EXPECT_TRUE(exists(dir.path("log.txt")));
}

// The command host as a process: its exit status is the job's result.
class CommandHost : public testing::Test {
 protected:
  driver_test::process_result host(const std::string& entry, const std::string& args) {
    return run_process(quoted(IRT_HOST_PROGRAM) + " " + quoted(IRT_PLANNER_LIBRARY) + " " +
                           entry + " " + quoted(args),
                       m_dir);
  }
  void copy_fixture(const std::string& name, const std::string& as) {
    driver_test::write_file(m_dir.path(as), read_file(fixture(name)));
  }
  scratch_dir m_dir;
};

TEST_F(CommandHost, ExitStatusesAreTheJobsResults) {
  copy_fixture("driver_syntax_error.xml", "syntax.xml");
  copy_fixture("driver_no_messages.xml", "none.xml");
  struct host_case {
    std::string args;
    int result;
  };
  const std::string d = m_dir.dir();
  const host_case cases[] = {
      {d + ",syntax.xml,out.xml,err.xml", SYNTAX_ERROR},
      {d + ",none.xml,out.xml,err.xml", FEASIBILITY_ERROR},
      {",syntax.xml,out.xml,err.xml", RESOURCE_ERROR},
      {d + "/missing,syntax.xml,out.xml,err.xml", RESOURCE_ERROR},
      {d + ",absent.xml,out.xml,err.xml", RESOURCE_ERROR},
  };
  for (const host_case& c : cases) {
    driver_test::process_result r = host("IRTRunScheduler", c.args);
    EXPECT_EQ(exit_status(c.result), r.status) << c.args << "\n" << r.err;
  }
}

// Output and error naming one file, through the host as through the stand-alone program with a
// link from its output name to its error name: both documents went into one file and the job
// reported success. The job is refused before either is made.
TEST_F(CommandHost, OutputAndErrorThatAreOneFileAreRefused) {
  copy_fixture("driver_line.xml", "in.xml");
  driver_test::process_result r = host("IRTRunScheduler", m_dir.dir() + ",in.xml,x.xml,x.xml");
  EXPECT_EQ(exit_status(RESOURCE_ERROR), r.status) << r.err;
  EXPECT_NE(std::string::npos, r.err.find("file x.xml can not be opened for writing")) << r.err;
  EXPECT_FALSE(exists(m_dir.path("x.xml")));

#ifndef _WIN32
  copy_fixture("driver_line.xml", "net_input.xml");
  std::filesystem::create_symlink("net_error.xml", m_dir.path("net_output.xml"));
  driver_test::process_result program =
      run_process(quoted(IRT_PLAN_PROGRAM) + " -o " + quoted(m_dir.path("net")), m_dir);
  EXPECT_EQ(exit_status(RESOURCE_ERROR), program.status) << program.err;
  EXPECT_NE(std::string::npos, program.out.find("irt_planning returned RESOURCE_ERROR"));
  EXPECT_FALSE(exists(m_dir.path("net_error.xml")));
#endif
}

// An empty output field names no output: the job runs and writes only its error file.
TEST_F(CommandHost, AnEmptyOutputFieldWritesNoOutput) {
  copy_fixture("driver_no_messages.xml", "none.xml");
  driver_test::process_result r = host("IRTRunScheduler", m_dir.dir() + ",none.xml,,err.xml");
  EXPECT_EQ(exit_status(FEASIBILITY_ERROR), r.status);
  EXPECT_TRUE(exists(m_dir.path("err.xml")));
  EXPECT_FALSE(exists(m_dir.path("out.xml")));
}

TEST_F(CommandHost, FaultsOfTheHostItselfGiveStatusOne) {
  EXPECT_EQ(1, run_process(quoted(IRT_HOST_PROGRAM), m_dir).status);
  EXPECT_EQ(1, host("irt_planning", "a,b").status);
  EXPECT_EQ(1, run_process(quoted(IRT_HOST_PROGRAM) + " " + quoted(m_dir.path("none.so")) +
                               " IRTRunScheduler a,b",
                           m_dir)
                   .status);
}

TEST_F(CommandHost, ASuccessReturnsAndWarningsEndTheProcessWithTheirCode) {
  copy_fixture("driver_line.xml", "line.xml");
  copy_fixture("driver_warnings.xml", "warn.xml");
  EXPECT_EQ(0, host("IRTRunScheduler", m_dir.dir() + ",line.xml,out.xml,err.xml").status);
  EXPECT_NE(std::string::npos, read_file(m_dir.path("out.xml")).find("<IRT_PlanningOutput"));
  EXPECT_EQ(exit_status(WARNINGS_ISSUED),
            host("IRTRunScheduler", m_dir.dir() + ",warn.xml,out.xml,err.xml").status);
}

// The library exports exactly its six entries, with C names; the rest stays inside.
TEST(SharedLibrary, ExportsTheSixEntriesAndNothingElse) {
  void* library = morvik::os_load_library(IRT_PLANNER_LIBRARY);
  ASSERT_NE(nullptr, library) << morvik::os_library_error();
  for (const char* name : {"IRTRunPreplanner", "IRTRunScheduler", "Preplanning", "Scheduling",
                           "irt_planning", "irtp_cleanup"})
    EXPECT_NE(nullptr, morvik::os_library_entry(library, name)) << name;
  for (const char* name : {"run_planning_work", "_Z17run_planning_workPKciPPcPiS2_S3_i",
                           "_ZN6morvik11morvik_initEPKcS1_ibb", "wrapper_main", "route_step",
                           "_Z10route_stepv", "_ZN7Problem10s_instanceE"})
    EXPECT_EQ(nullptr, morvik::os_library_entry(library, name)) << name;
  // A buffer job through the loaded library.
  typedef int(IRT_STDCALL * buffer_entry)(const char*, int, char**, int*, char**, int*);
  typedef void (*cleanup_entry)();
  buffer_entry scheduling =
      reinterpret_cast<buffer_entry>(morvik::os_library_entry(library, "Scheduling"));
  cleanup_entry cleanup =
      reinterpret_cast<cleanup_entry>(morvik::os_library_entry(library, "irtp_cleanup"));
  ASSERT_NE(nullptr, scheduling);
  ASSERT_NE(nullptr, cleanup);
  std::string text = read_file(fixture("driver_syntax_error.xml"));
  char* error = nullptr;
  int error_len = 0;
  EXPECT_EQ(SYNTAX_ERROR, scheduling(text.data(), (int)text.size(), nullptr, nullptr, &error,
                                     &error_len));
  EXPECT_NE(std::string::npos, std::string(error, (size_t)error_len).find("Nr=\"14\""));
  cleanup();
}

// Both cases run the build machine's cmake, which a Windows build's tests can not reach; the
// installation of that build is checked from the build machine (tests/win32/check_install.sh).
#ifdef _WIN32
#define SKIP_ON_WINDOWS() GTEST_SKIP() << "runs the build machine's cmake"
#else
#define SKIP_ON_WINDOWS() (void)0
#endif

TEST(Installation, PutsTheLibraryItsHeaderAndTheProgramUnderThePrefix) {
  SKIP_ON_WINDOWS();
  scratch_dir dir;
  driver_test::process_result r = run_process(
      "cmake --install " + quoted(IRT_BUILD_DIR) + " --prefix " + quoted(dir.path("prefix")), dir);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string prefix = dir.path("prefix");
  std::string listing = run_process("find " + quoted(prefix) + " -type f", dir).out;
  for (const char* tail : {"/libirt_planner.so.2.3.19", "/include/irt_planner.h", "/bin/irt_plan",
                           "/bin/irt_host", "/pkgconfig/irt_planner.pc",
                           "/cmake/irt_planner/irt_planner-config.cmake",
                           "/cmake/irt_planner/irt_planner-config-version.cmake"})
    EXPECT_NE(std::string::npos, listing.find(tail)) << tail << "\n" << listing;
}

// The library carries the usual name of its major version, which a host records and the
// loader looks for, with the link names beside it: the development name for linking and the
// major name for loading.
TEST(Installation, TheLibraryHasItsMajorVersionAsItsNameWithTheLinkNames) {
  SKIP_ON_WINDOWS();
  scratch_dir dir;
  const std::string prefix = dir.path("prefix");
  ASSERT_EQ(0, run_process("cmake --install " + driver_test::quoted(IRT_BUILD_DIR) + " --prefix " +
                               driver_test::quoted(prefix),
                           dir)
                   .status);
  const std::string lib = prefix + "/lib";
  EXPECT_EQ("libirt_planner.so.2",
            std::filesystem::read_symlink(lib + "/libirt_planner.so").string());
  EXPECT_EQ("libirt_planner.so.2.3.19",
            std::filesystem::read_symlink(lib + "/libirt_planner.so.2").string());
  EXPECT_TRUE(std::filesystem::is_regular_file(
      std::filesystem::symlink_status(lib + "/libirt_planner.so.2.3.19")));
  driver_test::process_result elf =
      run_process("readelf -d " + driver_test::quoted(lib + "/libirt_planner.so.2.3.19"), dir);
  ASSERT_EQ(0, elf.status) << elf.err;
  EXPECT_NE(std::string::npos, elf.out.find("Library soname: [libirt_planner.so.2]")) << elf.out;
}

// The host program of the consumer tests: a buffer job through the installed library.
const char* const HOST_PROGRAM =
    "#include <irt_planner.h>\n"
    "int main(void) {\n"
    "  char* error = 0;\n"
    "  int length = 0;\n"
    "  int result = Scheduling(\"<x\", 2, 0, 0, &error, &length);\n"
    "  irtp_cleanup();\n"
    "  return result == SYNTAX_ERROR && length > 0 ? 0 : 1;\n"
    "}\n";

// The pkg-config file named the prefix of the configuration, so a consumer of an installation
// elsewhere found no header. It names its directories from where it lies: a host program built
// with its flags from an installation under a prefix of the test's own runs, and it records
// the library by its major name.
TEST(Installation, AHostProgramBuiltWithPkgConfigFromAnotherPrefixRunsAJob) {
  SKIP_ON_WINDOWS();
  scratch_dir dir;
  const std::string prefix = dir.path("elsewhere/prefix");
  ASSERT_EQ(0, run_process("cmake --install " + driver_test::quoted(IRT_BUILD_DIR) + " --prefix " +
                               driver_test::quoted(prefix),
                           dir)
                   .status);
  const std::string pc_path = "PKG_CONFIG_PATH=" + driver_test::quoted(prefix + "/lib/pkgconfig") + " ";
  driver_test::process_result flags =
      run_process(pc_path + "pkg-config --cflags --libs irt_planner", dir);
  ASSERT_EQ(0, flags.status) << flags.err;
  size_t at = flags.out.find("-I");
  ASSERT_NE(std::string::npos, at) << flags.out;
  std::string include = flags.out.substr(at + 2, flags.out.find(' ', at) - at - 2);
  EXPECT_TRUE(std::filesystem::equivalent(include, prefix + "/include")) << flags.out;
  driver_test::process_result libdir =
      run_process(pc_path + "pkg-config --variable=libdir irt_planner", dir);
  ASSERT_EQ(0, libdir.status) << libdir.err;
  std::string lib = libdir.out.substr(0, libdir.out.find('\n'));

  driver_test::write_file(dir.path("host.c"), HOST_PROGRAM);
  std::string host = dir.path("host");
  driver_test::process_result compile =
      run_process("cc " + std::string(IRT_CONSUMER_FLAGS) + " " + driver_test::quoted(dir.path("host.c")) +
                      " -o " + driver_test::quoted(host) + " $(" + pc_path +
                      "pkg-config --cflags --libs irt_planner)",
                  dir);
  ASSERT_EQ(0, compile.status) << compile.out << compile.err;
  driver_test::process_result needed = run_process("readelf -d " + driver_test::quoted(host), dir);
  EXPECT_NE(std::string::npos, needed.out.find("Shared library: [libirt_planner.so.2]"))
      << needed.out;
  driver_test::process_result run =
      run_process("env LD_LIBRARY_PATH=" + driver_test::quoted(lib) + " " + driver_test::quoted(host), dir);
  EXPECT_EQ(0, run.status) << run.err;
}

// A host project finds the installed library through its CMake package and runs a job.
TEST(Installation, AHostProjectFindsTheLibraryAndRunsAJob) {
  SKIP_ON_WINDOWS();
  scratch_dir dir;
  const std::string prefix = dir.path("prefix");
  ASSERT_EQ(0, run_process("cmake --install " + quoted(IRT_BUILD_DIR) + " --prefix " +
                               quoted(prefix),
                           dir)
                   .status);
  const std::string project = dir.path("host");
  std::filesystem::create_directories(project);
  driver_test::write_file(project + "/CMakeLists.txt",
                          "cmake_minimum_required(VERSION 3.25)\n"
                          "project(host LANGUAGES C)\n"
                          "find_package(irt_planner 2.3 REQUIRED)\n"
                          "add_executable(host host.c)\n"
                          "target_link_libraries(host PRIVATE irt_planner::irt_planner)\n");
  driver_test::write_file(project + "/host.c", HOST_PROGRAM);
  const std::string build = dir.path("host-build");
  driver_test::process_result configure = run_process(
      "cmake -S " + quoted(project) + " -B " + quoted(build) + " -DCMAKE_PREFIX_PATH=" +
          quoted(prefix) + " -DCMAKE_C_FLAGS=" + quoted(IRT_CONSUMER_FLAGS) +
          " -DCMAKE_EXE_LINKER_FLAGS=" + quoted(IRT_CONSUMER_FLAGS),
      dir);
  ASSERT_EQ(0, configure.status) << configure.out << configure.err;
  driver_test::process_result make = run_process("cmake --build " + quoted(build), dir);
  ASSERT_EQ(0, make.status) << make.out << make.err;
  driver_test::process_result run = run_process(quoted(build + "/host"), dir);
  EXPECT_EQ(0, run.status) << run.err;
}

}  // namespace
