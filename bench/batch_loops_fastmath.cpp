// The batch loops with -O3 -march=native -ffast-math (set in
// CMakeLists.txt): the compiler may call the vector math library.
#include <math.h>
#include <stddef.h>

namespace bench::loops_fastmath {
#include "batch_loops.inc"
} // namespace bench::loops_fastmath
