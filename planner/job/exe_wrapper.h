// The stand-alone program's body: it turns its own options and a base name into the file names
// and the option vector of the file driver, runs one job and prints the result's name. The
// program's option registry is gone before the driver builds its own.
#ifndef PLANNER_EXE_WRAPPER_H
#define PLANNER_EXE_WRAPPER_H

// argv[0] is the program name; then the program's options, the base name, and options that are
// passed on to the driver. Returns the job's result code.
int wrapper_main(int argc, char** argv);

#endif
