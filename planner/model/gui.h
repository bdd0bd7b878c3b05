// Log and status hooks of the planner: log_printf writes to the job's log stream (the Problem's
// m_log), StatusMessage is one progress line there, and the display hooks and the debug sink
// show_message do nothing, since this library has no display.
// Invariant: none of these ever fails a job; without a Problem or a log stream they write nothing.
#ifndef PLANNER_GUI_H
#define PLANNER_GUI_H

void log_printf(const char* format, ...) __attribute__((__format__(__printf__, 1, 2)));
void StatusMessage(const char* text);
// StatusMessage with its text formatted straight into the log (nothing is formatted without one).
void status_printf(const char* format, ...) __attribute__((__format__(__printf__, 1, 2)));

void gui_begin();
void gui_end();
void gui_refresh();
void gui_show_step(const char* label);
// The step hook with a label to format: nothing is formatted, as the hook shows nothing; the
// format attribute only lets the compiler check the callers' arguments.
void gui_show_step_format(const char* format, ...) __attribute__((__format__(__printf__, 1, 2)));

// The discarding message sink of the debug traces; the format attribute only lets the compiler
// check the callers' arguments.
void show_message(const char* format, ...) __attribute__((__format__(__printf__, 1, 2)));

// Entry points of an interactive display that this library never calls; each is a fatal error.
int gui_width();
int gui_height();
int gui_selected_message();
double gui_zoom();
double gui_x_scale();
double gui_y_scale();

#endif
