// The native forms of the cases once more, compiled to x87 code with the
// x87 instructions for the elementary functions (see CMakeLists.txt): the
// best that the instruction set of our compiled formulas can do.
#define BENCH_X87_FORMS
#include "cases.cpp"
