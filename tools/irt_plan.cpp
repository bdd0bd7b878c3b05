// The stand-alone planning program: irt_plan [-l] [-o] [-p] [-t level] base-name [options].
// Its exit status is the job's result code.
#include "planner/job/exe_wrapper.h"

int main(int argc, char** argv) { return wrapper_main(argc, argv); }
