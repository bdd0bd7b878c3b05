// The command host: loads the planning library and calls one of its command-host entries with
// an argument string, as a host application's launcher does.
//   irt_host <library> IRTRunScheduler|IRTRunPreplanner "dir,input,output,error,log"
// A job with a negative result ends the process inside the entry, with the result as exit
// status; otherwise the entry returns and the host exits with 0. Status 1: the host itself
// could not run the entry.
#include <cstdio>
#include <cstring>

#include "irt_planner.h"
#include "platform/os.h"

typedef void(IRT_STDCALL* run_entry)(void* window, void* instance, char* args, int show);

int main(int argc, char** argv) {
  if (argc != 4 ||
      (strcmp(argv[2], "IRTRunScheduler") != 0 && strcmp(argv[2], "IRTRunPreplanner") != 0)) {
    fprintf(stderr, "usage: %s <library> IRTRunScheduler|IRTRunPreplanner <arguments>\n",
            argc > 0 ? argv[0] : "irt_host");
    return 1;
  }
  void* library = morvik::os_load_library(argv[1]);
  if (!library) {
    fprintf(stderr, "can not load %s: %s\n", argv[1], morvik::os_library_error());
    return 1;
  }
  run_entry entry = reinterpret_cast<run_entry>(morvik::os_library_entry(library, argv[2]));
  if (!entry) {
    fprintf(stderr, "%s has no entry %s\n", argv[1], argv[2]);
    return 1;
  }
  entry(nullptr, nullptr, argv[3], 0);
  return 0;
}
