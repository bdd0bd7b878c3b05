// Timers: the "label seconds" lines, paused stretches that never count into a lap, pause and
// resume that are idempotent, the report line, and the date helpers. No test asserts how long
// anything took: CPU work is only burnt until the clock has visibly moved.
#include <gtest/gtest.h>

#include "support/scratch_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>

#include "Morvik/assertion.h"
#include "Morvik/timer.h"
#include "support/check_hook.h"
#include "support/child_process.h"

namespace {

using morvik::timer;

using check_failed = morvik_test::failed_check;

class Timer : public ::testing::Test {
 protected:
  morvik_test::scoped_throwing_hook m_hook;
};

// Spends CPU time until the user-time clock has advanced by at least ms milliseconds.
volatile unsigned s_sink;
void burn_cpu(double ms) {
  double start = timer::cpu_ms();
  while (timer::cpu_ms() - start < ms)
    for (unsigned i = 0; i < 100000; ++i) s_sink = s_sink * 31 + i;
}

// Seconds a burn_cpu(5) is at least worth, less rounding.
const double MIN_BURN = 0.0049;

// What a stream received, read back from a temporary file.
class captured_stream {
 public:
  captured_stream() : m_file(morvik_test::scratch_file()) {}
  ~captured_stream() { fclose(m_file); }
  FILE* stream() const { return m_file; }
  std::string text() const {
    fflush(m_file);
    rewind(m_file);
    std::string out;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, m_file)) > 0) out.append(buffer, n);
    return out;
  }

 private:
  FILE* m_file;
};

TEST_F(Timer, LapLineIsLabelBlankAndThreeDecimals) {
  captured_stream out;
  timer t;
  double cpu = t.lap("cpu time for parsing xml-input", out.stream());
  double wall = t.lap_wall("elapsed", out.stream());
  EXPECT_GE(cpu, 0.0);
  EXPECT_GE(wall, 0.0);
  EXPECT_TRUE(std::regex_match(out.text(), std::regex("cpu time for parsing xml-input [0-9]+\\.[0-9]{3}\n"
                                                        "elapsed [0-9]+\\.[0-9]{3}\n")))
      << out.text();
}

// The lap line is the text "%s %.3f\n" gives, on both sides of the 0.000 boundary and for values
// that need the general formatting.
TEST_F(Timer, LapLineMatchesThePrintfFormat) {
  const double values[] = {0.0,
                           1e-9,
                           0.0004999,
                           std::nextafter(0.0005, 0.0),
                           0.0005,
                           std::nextafter(0.0005, 1.0),
                           0.0015,
                           0.0625,
                           1.2345,
                           -0.0,
                           2147483.647};
  for (double v : values) {
    captured_stream out;
    morvik::print_lap_line(out.stream(), "cpu time for routing: ", v);
    char expected[128];
    snprintf(expected, sizeof expected, "%s %.3f\n", "cpu time for routing: ", v);
    EXPECT_EQ(out.text(), expected) << v;
  }
}

TEST_F(Timer, LapWithoutLabelOrStreamPrintsNothing) {
  captured_stream out;
  timer t;
  t.lap(nullptr, out.stream());
  t.lap_wall(nullptr, out.stream());
  t.lap("label", nullptr);
  EXPECT_EQ(out.text(), "");
}

TEST_F(Timer, TimerMadePausedLapsZeroUntilResumed) {
  captured_stream out;
  timer t(true, false);
  burn_cpu(5);
  EXPECT_EQ(t.lap("cpu time for improvement", out.stream()), 0.0);
  EXPECT_EQ(out.text(), "cpu time for improvement 0.000\n");
  burn_cpu(5);
  EXPECT_EQ(t.lap(), 0.0);
  t.resume();
  burn_cpu(5);
  EXPECT_GE(t.lap(), MIN_BURN);
}

// Only running stretches count: work done while paused is not in the lap, work done after
// resume is.
TEST_F(Timer, PausedStretchesAreLeftOut) {
  timer t;
  t.pause();
  double paused_from = t.lap();  // the short time before pause
  burn_cpu(5);
  EXPECT_EQ(t.lap(), 0.0);
  t.resume();
  burn_cpu(5);
  t.pause();
  burn_cpu(5);
  EXPECT_GE(t.lap(), MIN_BURN);
  EXPECT_GE(paused_from, 0.0);
}

// A second pause must not move the start of the pause, and a resume of a running clock must
// not subtract running time as if it had been paused.
TEST_F(Timer, PauseAndResumeAreIdempotent) {
  timer paused(true, false);
  burn_cpu(5);
  paused.pause();
  EXPECT_EQ(paused.lap(), 0.0);

  timer running;
  burn_cpu(5);
  running.resume();
  EXPECT_GE(running.lap(), MIN_BURN);
}

TEST_F(Timer, CpuSecondsCountFromTheStartAcrossLaps) {
  timer t;
  burn_cpu(5);
  t.lap();
  EXPECT_GT(t.cpu_seconds(), 0.0);
  EXPECT_GE(t.wall_seconds(), 0.0);
}

TEST_F(Timer, ReportPrintsCpuBeforeWall) {
  captured_stream out;
  timer t;
  t.report("routing", out.stream());
  EXPECT_TRUE(std::regex_match(out.text(),
                               std::regex("routing cpu: [0-9]+\\.[0-9]{3} wall: [0-9]+\\.[0-9]{3}\n")))
      << out.text();
}

TEST_F(Timer, MonthIndexOfEachName) {
  const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 0; m < 12; ++m) EXPECT_EQ(morvik::month_index(names[m]), m);
  EXPECT_EQ(morvik::month_index("December"), 11);
  for (const char* bad : {"Foo", "jan", "Ja", "", (const char*)nullptr}) {
    std::string message;
    try {
      morvik::month_index(bad);
    } catch (const check_failed& c) {
      message = c.message;
    }
    EXPECT_EQ(message, "wrong month string") << (bad ? bad : "(null)");
  }
}

struct date_case {
  const char* text;
  int day, month, year;
};

void expect_local_midnights() {
  const date_case cases[] = {{nullptr, 4, 6, 2013}, {"Jun  4 2013", 4, 6, 2013},
                             {"Jan  1 2000", 1, 1, 2000}, {"Dec 31 1999", 31, 12, 1999}};
  for (const date_case& c : cases) {
    time_t t = morvik::date_to_time(c.text);
    int second, minute, hour, day, weekday, month, year;
    morvik::local_date(second, minute, hour, day, weekday, month, year, t);
    EXPECT_EQ(day, c.day);
    EXPECT_EQ(month, c.month);
    EXPECT_EQ(year, c.year);
    EXPECT_EQ(hour, 0);
    EXPECT_EQ(minute, 0);
    EXPECT_EQ(second, 0);
  }
  time_t t = morvik::date_to_time(nullptr);
  int second, minute, hour, day, weekday, month, year;
  morvik::local_date(second, minute, hour, day, weekday, month, year, t);
  EXPECT_EQ(weekday, 2);  // a Tuesday
}

TEST_F(Timer, DateToTimeGivesLocalMidnight) { expect_local_midnights(); }

// Run in a child under a zone with daylight saving (a rule needing no zone files): June and
// December dates must both come out at midnight.
TEST_F(Timer, DISABLED_DateToTimeInZoneWithDaylightSaving) { expect_local_midnights(); }

TEST_F(Timer, DateToTimeGivesLocalMidnightUnderDaylightSaving) {
  morvik_test::child_result r = morvik_test::run_child_test(
      "Timer.DISABLED_DateToTimeInZoneWithDaylightSaving", "TZ=CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(Timer, DateWithoutDayAndYearIsRefused) {
  for (const char* bad : {"Jun", "Jun x 2013", "Jun 4"}) {
    std::string message;
    try {
      morvik::date_to_time(bad);
    } catch (const check_failed& c) {
      message = c.message;
    }
    EXPECT_EQ(message, "problem converting time") << bad;
  }
}

TEST_F(Timer, LocalDateOfZeroIsNow) {
  time_t t = 0;
  int second, minute, hour, day, weekday, month, year;
  time_t before = time(nullptr);
  morvik::local_date(second, minute, hour, day, weekday, month, year, t);
  EXPECT_GE(t, before);
  EXPECT_GE(year, 2013);
  EXPECT_GE(month, 1);
  EXPECT_LE(month, 12);
}

TEST_F(Timer, TimeStringHasNoLineEnd) {
  std::string text = morvik::time_string();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  EXPECT_TRUE(std::regex_search(text, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}"))) << text;
}

}  // namespace
