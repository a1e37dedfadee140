// The batch loops with -O3 -march=native (set in CMakeLists.txt).
#include <math.h>
#include <stddef.h>

namespace bench::loops_native {
#include "batch_loops.inc"
} // namespace bench::loops_native
