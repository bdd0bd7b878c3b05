// Constant tables and failure reports of the bucket priority queue (the template is in
// rqueue.h). The bit-length table decides the bucket of every priority close to the minimum, so
// it must give exactly the number of significant bits of each byte value.
#include "Morvik/rqueue.h"

#include <cinttypes>
#include <cstdio>

#include "Morvik/assertion.h"
#include "Morvik/memory.h"

namespace morvik {

const int32_t rqueue_bit_length[256] = {
    0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4,
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};

// Bucket 0 holds 0 alone, bucket i (1..31) holds 2^(i-1) .. 2^i - 1.
const int32_t rqueue_initial_bounds[2 * RQUEUE_BUCKETS] = {
    // lower bounds
    0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072,
    262144, 524288, 1048576, 2097152, 4194304, 8388608, 16777216, 33554432, 67108864, 134217728,
    268435456, 536870912, 1073741824,
    // upper bounds
    0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095, 8191, 16383, 32767, 65535, 131071,
    262143, 524287, 1048575, 2097151, 4194303, 8388607, 16777215, 33554431, 67108863, 134217727,
    268435455, 536870911, 1073741823, 2147483647,
};

void rqueue_too_low(int32_t prio, int32_t low0) {
  // Without a hook the process ends right after the assertion line; the two values come first.
  if (!assertion_handler()) {
    fprintf(stderr, "prio: %d low[0]: %d\n", prio, low0);
    fflush(stderr);
  }
  assertion_failed(__FILE__, __LINE__, "p >= 0", "too low priority");
}

void rqueue_too_low(int64_t prio, int64_t low0) {
  if (!assertion_handler()) {
    fprintf(stderr, "prio: %" PRId64 " low[0]: %" PRId64 "\n", prio, low0);
    fflush(stderr);
  }
  assertion_failed(__FILE__, __LINE__, "p >= 0", "too low priority");
}

void rqueue_illegal_index() { assertion_failed(__FILE__, __LINE__, "ind < 256", "illegal index"); }

}  // namespace morvik
