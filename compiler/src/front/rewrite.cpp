// IF, integral and argument-list rewriting. (stub)
#include "tcompile/TCompile.h"

void TCompile::ExpandIntegrals(std::string &Output, const std::string &Input) { Output = Input; }
std::string TCompile::SubstituteVariable(const std::string &Expression, const std::string &) { return Expression; }
void TCompile::ExpandIf(std::string &Output, const std::string &Input) { Output = Input; }
void TCompile::RewriteArgumentLists(std::string &Output, const std::string &Input) { Output = Input; }
