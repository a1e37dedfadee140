// Random numbers. (stub)
#include "tcompile/TCompile.h"

void TCompile::SetRandomize() {}
void TCompile::SetRandomize(int32_t) {}
void TCompile::EmitRandom() {}
