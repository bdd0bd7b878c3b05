// Timers: CPU time is the process's user time, elapsed time the monotonic clock, both from the
// platform layer, kept in milliseconds as doubles. The date helpers use the C runtime's local time.
// Invariant: the CPU paused total only holds stretches between a pause and the following resume
// or lap, so lap = running time since the previous lap.
#include "Morvik/timer.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "Morvik/assertion.h"
#include "../platform/os.h"

namespace morvik {

double timer::cpu_ms() { return os_user_cpu_seconds() * 1000.0; }

double timer::wall_ms() { return os_wall_seconds() * 1000.0; }

timer::timer(bool cpu_paused, bool wall_paused) {
  double cpu = cpu_ms();
  m_cpu_start = m_cpu_lap_start = m_cpu_pause_start = cpu;
  m_cpu_paused = 0.0;
  double wall = wall_ms();
  m_wall_start = m_wall_lap_start = m_wall_pause_start = wall;
  m_wall_paused = 0.0;
  m_cpu_running = !cpu_paused;
  m_wall_running = !wall_paused;
}

// Most laps of a job are under half a millisecond and print as 0.000: that text is written as it
// stands, not formatted. The double nearest to 0.0005 lies above it, so every value below that
// double rounds to 0.000 under "%.3f"; a negative zero would print its sign and is formatted.
void print_lap_line(FILE* stream, const char* label, double seconds) {
  if (seconds >= 0.0 && seconds < 0.0005 && !std::signbit(seconds)) {
    fputs(label, stream);
    fputs(" 0.000\n", stream);
    return;
  }
  fprintf(stream, "%s %.3f\n", label, seconds);
}

double timer::lap(const char* label, FILE* stream) {
  double now = cpu_ms();
  // A lap taken while paused closes the paused stretch here; the pause goes on from now.
  if (!m_cpu_running) m_cpu_paused += now - m_cpu_pause_start;
  double seconds = (now - m_cpu_lap_start - m_cpu_paused) / 1000.0;
  if (seconds < 0.0) seconds = 0.0;
  m_cpu_paused = 0.0;
  m_cpu_pause_start = now;
  m_cpu_lap_start = now;
  if (label && stream) print_lap_line(stream, label, seconds);
  return seconds;
}

// Pausing a paused clock or resuming a running one changes nothing: otherwise a paused stretch
// would be counted as running, or running time subtracted as paused.
void timer::pause() {
  if (!m_cpu_running) return;
  m_cpu_pause_start = cpu_ms();
  m_cpu_running = false;
}

void timer::resume() {
  if (m_cpu_running) return;
  m_cpu_paused += cpu_ms() - m_cpu_pause_start;
  m_cpu_running = true;
}

double timer::cpu_seconds() const { return (cpu_ms() - m_cpu_start) / 1000.0; }

double timer::lap_wall(const char* label, FILE* stream) {
  double now = wall_ms();
  double seconds = (now - m_wall_lap_start) / 1000.0;
  if (seconds < 0.0) seconds = 0.0;
  m_wall_lap_start = now;
  if (label && stream) print_lap_line(stream, label, seconds);
  return seconds;
}

double timer::wall_seconds() const { return (wall_ms() - m_wall_start) / 1000.0; }

void timer::report(const char* label, FILE* stream) {
  double wall = lap_wall();
  double cpu = lap();
  if (stream) fprintf(stream, "%s cpu: %.3f wall: %.3f\n", label ? label : "", cpu, wall);
}

void local_date(int& second, int& minute, int& hour, int& day, int& weekday, int& month,
                int& year, time_t& t) {
  if (t == 0) t = time(nullptr);
  const struct tm* local = localtime(&t);
  // A time value outside the runtime's calendar gives no fields at all.
  MORVIK_ASSERT(local != nullptr, "problem converting time");
  second = local->tm_sec;
  minute = local->tm_min;
  hour = local->tm_hour;
  day = local->tm_mday;
  weekday = local->tm_wday;
  month = local->tm_mon + 1;
  year = local->tm_year + 1900;
}

int month_index(const char* text) {
  static const char* const NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int m = 0;
  // strncmp stops at a NUL, so a text shorter than three characters matches no month.
  if (text)
    while (m < 12 && strncmp(text, NAMES[m], 3) != 0) ++m;
  else
    m = 12;
  MORVIK_ASSERT(m != 12, "wrong month string");
  return m;
}

time_t date_to_time(const char* text) {
  if (!text) text = "Jun  4 2013";
  int month = month_index(text);
  int day = 0;
  int year = 0;
  // month_index has seen three characters, so text + 3 lies within the text.
  int fields = sscanf(text + 3, "%d %d", &day, &year);
  MORVIK_ASSERT(fields == 2, "problem converting time");
  struct tm date;
  memset(&date, 0, sizeof date);
  date.tm_mday = day;
  date.tm_mon = month;
  date.tm_year = year - 1900;
  // Let the runtime decide on daylight saving, so that the result is local midnight all year.
  date.tm_isdst = -1;
  time_t t = mktime(&date);
  MORVIK_ASSERT(t != -1, "problem converting time");
  return t;
}

const char* time_string() {
  static char s_text[64];
  time_t now = time(nullptr);
  const char* text = ctime(&now);
  if (!text) text = "";
  snprintf(s_text, sizeof s_text, "%s", text);
  size_t n = strlen(s_text);
  while (n > 0 && (s_text[n - 1] == '\n' || s_text[n - 1] == '\r')) s_text[--n] = '\0';
  return s_text;
}

void sleep_seconds(unsigned seconds) {
  // Whole seconds are slept one at a time, so seconds * 1000 never overflows the argument.
  for (unsigned i = 0; i < seconds; ++i) os_sleep_ms(1000);
}

void sleep_microseconds(unsigned microseconds) { os_sleep_ms(microseconds / 1000); }

}  // namespace morvik
