// x87 code templates. (stub)
#include "tcompile/TCompile.h"

void TCompile::EmitTemplate(TOperation) {}
