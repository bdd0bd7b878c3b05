// The version text and the build stamp (see version.h). The stamp is the time this file was
// compiled, so a build that leaves it untouched keeps its old stamp.
#include "planner/model/version.h"

#include <cstdio>

const char* const IRT_VERSION = "2.3.19";

const char* compile_date() {
  static char text[22];
  snprintf(text, sizeof text, "%s,%s", __DATE__, __TIME__);
  return text;
}
