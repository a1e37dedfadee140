// Text to code: SetText and Compile with options drawn from the input, then
// checked runs with a short deadline, with optimisations on and off.
//
// Input: byte 0 holds the options (bit 0 comments, bits 1..3 division,
// stack and constant optimisation), the parameter list (bits 4..6) and
// whether SetText compiles (bit 7); byte 1 picks the parameter values; the
// rest is the expression text.
#include "harness.h"

namespace {

const char *const ParameterLists[] = {
    "X,Y,Z", "", "x", "X, Y,", "A,B,C,D,E,F,G,H", "X;Y", "_x,pi", "X,X",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 2)
    return 0;
  const uint8_t Flags = Data[0];
  const uint8_t Values = Data[1];
  const fuzz::TOptions Options = fuzz::OptionsFromFlags(Flags);

  fuzz::TSetup Setup;
  Setup.Text.assign(reinterpret_cast<const char *>(Data + 2), Size - 2);
  Setup.Parameters = ParameterLists[(Flags >> 4) & 7];
  Setup.CompileInSetText = Flags & 0x80;
  const char *const Names[] = {"X", "Y", "Z", "A", "B", "C"};
  for (int i = 0; i < 6; ++i)
    Setup.Values.emplace_back(Names[i],
                              fuzz::ParameterValue(Values >> (i % 4) ^ i));
  fuzz::EvaluateAll(Setup, Options);
  return 0;
}
