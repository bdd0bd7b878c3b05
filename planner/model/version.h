// The library's version text and the build's time stamp: the version option prints both and the
// planning output document carries them. They sit below the writers and the drivers so that
// either can name them; the stamp is the only output text that differs between two builds.
#ifndef PLANNER_VERSION_H
#define PLANNER_VERSION_H

// The version text of the library, printed by the version option and written into the output.
extern const char* const IRT_VERSION;

// The build's date and time, "Mar  9 2001,08:05:03".
const char* compile_date();

#endif
