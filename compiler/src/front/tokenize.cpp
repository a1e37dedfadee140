// Tokeniser and character scanners. (stub, except ScanIdentifier)
#include "tcompile/TCompile.h"
#include "text_util.h"

void TCompile::Tokenize(std::string &Output, const std::string &) { Output.clear(); }
size_t TCompile::ScanNumber(const std::string &, size_t) { return 0; }

// Positions are 1-based; the result is the position of the identifier's
// last character, or 0 when Text[Start] does not start an identifier.
size_t TCompile::ScanIdentifier(const std::string &Text, size_t Start) {
  if (Start == 0 || Start > Text.size() || !text::IsIdentifierStart(Text[Start - 1]))
    return 0;
  size_t Last = Start;
  while (Last < Text.size() && text::IsIdentifierChar(Text[Last]))
    ++Last;
  return Last;
}
int32_t TCompile::FindFunction(const std::string &) const { return -1; }
bool TCompile::IsFunction(const std::string &Name) const { return FindFunction(Name) >= 0; }
