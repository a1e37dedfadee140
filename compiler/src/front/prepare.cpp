// Text preparation pipeline. (stub)
#include "tcompile/TCompile.h"

bool TCompile::PrepareText(std::string &) { return false; }
bool TCompile::CheckBrackets(const std::string &) const { return true; }
void TCompile::RemoveNotes(std::string &) {}
