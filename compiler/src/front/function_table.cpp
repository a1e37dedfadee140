// Built-in function table. (stub)
#include "tcompile/TCompile.h"

void TCompile::InitFunctionList() {}
void TCompile::AddFunction(const std::string &, TOperation, uint8_t) {}
