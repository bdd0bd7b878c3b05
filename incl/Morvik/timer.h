// The stopwatch of every step of a job: CPU (user) time and elapsed time side by side, laps,
// pause and resume of the CPU clock, and the "label seconds" lines of the log; plus a few date,
// time-of-day and sleep helpers of the same unit.
// Invariant: a lap never reports a negative time, and a paused stretch never counts into a lap.
#ifndef MORVIK_TIMER_H
#define MORVIK_TIMER_H

#include <cstdio>
#include <ctime>

namespace morvik {

class timer {
 public:
  // Each clock starts running unless asked to start paused.
  explicit timer(bool cpu_paused = false, bool wall_paused = false);

  // CPU seconds of the running stretches since the previous lap; with a label (and a stream)
  // the line "label seconds" is printed.
  double lap(const char* label = nullptr, FILE* stream = stdout);
  void pause();
  void resume();
  double cpu_seconds() const;

  double lap_wall(const char* label = nullptr, FILE* stream = stdout);
  double wall_seconds() const;

  // One line with a CPU lap and an elapsed lap, the CPU value first.
  void report(const char* label, FILE* stream = stdout);

  // The clock sources, in milliseconds.
  static double cpu_ms();
  static double wall_ms();

 private:
  double m_cpu_start;
  double m_cpu_lap_start;
  double m_cpu_pause_start;
  double m_cpu_paused;
  double m_wall_start;
  double m_wall_lap_start;
  double m_wall_pause_start;
  double m_wall_paused;
  bool m_cpu_running;
  bool m_wall_running;
};

// Writes "label seconds" with three decimals, as "%s %.3f\n" would.
void print_lap_line(FILE* stream, const char* label, double seconds);

// The local calendar fields of t (0: now, and t is set to now); month from 1, year in full.
void local_date(int& second, int& minute, int& hour, int& day, int& weekday, int& month,
                int& year, time_t& t);
// Index 0..11 of the month whose three-letter name starts the text.
int month_index(const char* text);
// Local midnight of a date written as "Mmm dd yyyy" (null: "Jun  4 2013").
time_t date_to_time(const char* text = nullptr);
// The C runtime's text of the current time, without its line end; valid until the next call.
const char* time_string();
void sleep_seconds(unsigned seconds);
void sleep_microseconds(unsigned microseconds);

}  // namespace morvik

#endif
