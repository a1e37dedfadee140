// Integration loop code. (stub)
#include "tcompile/TCompile.h"

void TCompile::EmitIntegrationHead(int32_t) {}
void TCompile::EmitIntegrationTail(int32_t) {}
