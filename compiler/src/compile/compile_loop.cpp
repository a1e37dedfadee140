// Operator-precedence compile loop. (stub)
#include "tcompile/TCompile.h"

bool TCompile::CompileLoop(std::string &) { return false; }
void TCompile::NextToken(std::string &, std::string &Token) { Token.clear(); }
size_t TCompile::ScanToken(const std::string &, size_t) { return 0; }
void TCompile::CheckAdjacency(const std::string &, const std::string &) {}
int TCompile::ComparePriority(const std::string &, const std::string &) { return -2; }
void TCompile::CompileOperand(const std::string &) {}
void TCompile::PushFunction(const std::string &) {}
std::string TCompile::PopFunction() { return {}; }
std::string TCompile::PeekFunction() const { return {}; }
void TCompile::PushPTrue(const TT_PTrue &) {}
TT_PTrue TCompile::PopPTrue() { return {}; }
bool TCompile::IsFFOperator(const std::string &) { return false; }
std::string TCompile::FFOperatorBase(const std::string &Name) { return Name; }
