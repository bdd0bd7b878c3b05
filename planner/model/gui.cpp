// Log and status hooks: the log goes through the Problem's buffered log stream and is not flushed
// line by line (the driver flushes or closes the stream at the end of the job); the display hooks
// and the message sink are empty.
// Invariant: log_printf reads the Problem's single instance afresh on every call, because it is
// also called before a job's Problem exists and after it is gone (by the assertion handler).
#include "planner/model/gui.h"

#include <cstdarg>
#include <cstdio>

#include "Morvik/assertion.h"
#include "planner/model/problem.h"

void log_printf(const char* format, ...) {
  Problem* p = Problem::s_instance;
  if (!p || !p->m_log) return;
  va_list args;
  va_start(args, format);
  // A write error of the log is not reported: the log never decides a job's result.
  vfprintf(p->m_log, format, args);
  va_end(args);
}

void StatusMessage(const char* text) { log_printf("StatusMessage: %s\n", text); }

void status_printf(const char* format, ...) {
  Problem* p = Problem::s_instance;
  if (!p || !p->m_log) return;
  va_list args;
  va_start(args, format);
  fputs("StatusMessage: ", p->m_log);
  vfprintf(p->m_log, format, args);
  fputc('\n', p->m_log);
  va_end(args);
}

void gui_begin() {}
void gui_end() {}
void gui_refresh() {}
void gui_show_step(const char*) {}
void gui_show_step_format(const char*, ...) {}

void show_message(const char*, ...) {}

int gui_width() { MORVIK_FATAL("should not have been called"); }
int gui_height() { MORVIK_FATAL("should not have been called"); }
int gui_selected_message() { MORVIK_FATAL("should not have been called"); }
double gui_zoom() { MORVIK_FATAL("should not have been called"); }
double gui_x_scale() { MORVIK_FATAL("should not have been called"); }
double gui_y_scale() { MORVIK_FATAL("should not have been called"); }
