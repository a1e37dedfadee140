// Constant folding. (stub)
#include "tcompile/TCompile.h"

void TCompile::ReplaceByConstant(int, double) {}
