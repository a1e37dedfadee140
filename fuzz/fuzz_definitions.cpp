// Definitions and exterior arrays: SetText, then Define, DefineConst and
// SetExteriorArrayParameter (checked form, an array of known size between
// canaries) in input order, then Compile and checked runs.
//
// Input: byte 0 holds the options (bits 0..3 as in the compile target), the
// array size (bits 4..6) and bit 7 is unused; byte 1 picks the parameter
// values; the rest is split at "|": the expression text, then one
// definition per piece. A piece "dKEY=VALUE" defines KEY, "cKEY=VALUE"
// defines a constant, "aNAME" binds the array as NAME; other pieces are
// definitions too.
#include "harness.h"

namespace {

constexpr uint32_t ArraySizes[] = {1, 2, 3, 4, 8, 16, 100, 1000};

fuzz::TDefinition ParseDefinition(const std::string &Piece) {
  fuzz::TDefinition D;
  std::string Body = Piece;
  if (!Body.empty() && (Body[0] == 'd' || Body[0] == 'c' || Body[0] == 'a')) {
    D.Kind = Body[0] == 'd'   ? fuzz::TDefinition::TKind::Define
             : Body[0] == 'c' ? fuzz::TDefinition::TKind::DefineConst
                              : fuzz::TDefinition::TKind::Array;
    Body.erase(0, 1);
  }
  const size_t Equals = Body.find('=');
  if (D.Kind == fuzz::TDefinition::TKind::Array ||
      Equals == std::string::npos) {
    D.Key = Body;
    D.Value = "1";
  } else {
    D.Key = Body.substr(0, Equals);
    D.Value = Body.substr(Equals + 1);
  }
  return D;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 2)
    return 0;
  const uint8_t Flags = Data[0];
  const uint8_t Values = Data[1];
  const fuzz::TOptions Options = fuzz::OptionsFromFlags(Flags);

  fuzz::TSetup Setup;
  Setup.Parameters = "X,Y";
  Setup.ArrayCount = ArraySizes[(Flags >> 4) & 7];
  Setup.Values = {{"X", fuzz::ParameterValue(Values & 15)},
                  {"Y", fuzz::ParameterValue(Values >> 4)}};
  const std::string Rest(reinterpret_cast<const char *>(Data + 2), Size - 2);
  size_t Start = 0;
  bool First = true;
  while (Start <= Rest.size()) {
    size_t End = Rest.find('|', Start);
    if (End == std::string::npos)
      End = Rest.size();
    const std::string Piece = Rest.substr(Start, End - Start);
    if (First)
      Setup.Text = Piece;
    else if (Setup.Definitions.size() < 8)
      Setup.Definitions.push_back(ParseDefinition(Piece));
    First = false;
    Start = End + 1;
  }
  fuzz::EvaluateAll(Setup, Options);
  return 0;
}
