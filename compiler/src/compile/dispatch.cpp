// Operation dispatch. (stub)
#include "tcompile/TCompile.h"

void TCompile::CompileOperation(const std::string &) {}
