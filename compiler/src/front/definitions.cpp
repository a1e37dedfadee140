// Definitions and exterior arrays. (stub)
#include "tcompile/TCompile.h"

bool TCompile::Define(const std::string &, const std::string &) { return false; }
bool TCompile::DefineConst(const std::string &, const std::string &) { return false; }
bool TCompile::SetExteriorArrayParameter(const std::string &, PTCmxFloat) { return false; }
bool TCompile::SetExteriorArrayParameter(const std::string &, PTCmxFloat, uint32_t) { return false; }
bool TCompile::ReplaceWord(std::string &, const std::string &, const std::string &) { return false; }
size_t TCompile::FindWord(const std::string &, const std::string &, size_t) { return 0; }
