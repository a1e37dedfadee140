// Integration loop code: head and tail bytes per level, hand-built loops
// against a midpoint-rule oracle, and integrals compiled from text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "test_templates_fixture.h"

namespace {

using O = TOperation;

// The head follows the loads of both limits and the step count; the tail
// follows the integrand. {k} is the displacement k + 64 * level, {VAR} the
// variable's cell address, both least significant byte first.
const std::string HeadImage =
    "d9fc 83E908DD01 83E908DD01 DD9A{16} DD9A{24} DD9A{32} 53 50 BB{VAR} "
    "DD82{16} DD82{24} dee1 DD82{32} def9 ddd1 DD9A{40} "
    "d9e8 d8c0 def9 DD82{16} dec1 DD1B "
    "d9ee DD9A{48} d9ee DD9A{56} "
    "B8 00000000 50 d9ee";
const std::string TailImage = "83E908DD01 d9c9 ddd9 DD82{48} dec1 DD9A{48} "
                              "DD03 DD82{40} dec1 DD1B "
                              "DD82{56} d9e8 dec1 ddd1 DD9A{56} "
                              "DD82{32} ded9 9b dfe0 9e 7603 58 ffe0 "
                              "58 58 5b DD82{48} DD82{40} dec9";

std::string LittleEndian(uint32_t Value) {
  char Text[9];
  std::snprintf(Text, sizeof Text, "%02X%02X%02X%02X", Value & 0xFF,
                (Value >> 8) & 0xFF, (Value >> 16) & 0xFF, Value >> 24);
  return Text;
}

std::string Expand(std::string Text, int32_t Level, uint32_t Variable) {
  for (size_t At; (At = Text.find('{')) != std::string::npos;) {
    const size_t End = Text.find('}', At);
    const std::string Key = Text.substr(At + 1, End - At - 1);
    const uint32_t Value =
        Key == "VAR" ? Variable : std::stoul(Key) + 64u * Level;
    Text.replace(At, End - At + 1, LittleEndian(Value));
  }
  return Hex(Text);
}

std::string Variable(int32_t Level) {
  return "TCmSYS_Const_ff_x_" + std::to_string(Level);
}

// Loads the limits and the step count as the compile loop does.
void Limits(TImage &Image, double First, double Second, double Count) {
  Image.Value(First).Op(O::FF0).Value(Second).Value(Count);
}

TEST(IntegrationBytes, HeadAndTailPerLevel) {
  for (int32_t Level : {0, 1, 255}) {
    SCOPED_TRACE(Level);
    TImage Image;
    Limits(Image, 0, 1, 10);
    const int32_t HeadStart = Image.Length();
    Image.Head(Level);
    const int32_t HeadEnd = Image.Length();
    Image.Parameter(Variable(Level));
    const int32_t TailStart = Image.Length();
    Image.Tail(Level);

    const PTCmxFloat Cell = Image.C.GetParameterAddress(Variable(Level));
    ASSERT_NE(Cell, nullptr); // registered by the head
    const auto Address =
        static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Cell));
    EXPECT_EQ(HexOf(Image.C, HeadStart, HeadEnd),
              Expand(HeadImage, Level, Address));
    EXPECT_EQ(HeadEnd - HeadStart, 107);
    EXPECT_EQ(Image.Bytes(TailStart), Expand(TailImage, Level, Address));
    EXPECT_EQ(Image.Length() - TailStart, 87);

    // The variable's address is patched after "BB"; the loop start is the
    // code-address slot "B8" eight bytes before the head's end.
    const auto Records = Access::Records(Image.C);
    ASSERT_EQ(Records.size(), 5u); // limits, count, variable, integrand
    EXPECT_EQ(Records[3].ExeIndex, HeadStart + 33);
    EXPECT_EQ(Image.C.GetParameterAddress(Records[3].PName), Cell);
    EXPECT_EQ(Access::CodeSlots(Image.C), std::vector<int32_t>{HeadEnd - 8});
    EXPECT_EQ(Access::Depth(Image.C), 0);
    EXPECT_EQ(Access::Error(Image.C), 0);
  }
}

TEST(IntegrationBytes, HeadUsesADeclaredVariable) {
  TImage Image(true, Variable(2));
  const int32_t Count = Image.C.GetParameterCount();
  Limits(Image, 0, 1, 10);
  Image.Head(2);
  EXPECT_EQ(Image.C.GetParameterCount(), Count + 3); // only the constants
  EXPECT_EQ(Image.C.GetParameterAddress(Access::Records(Image.C)[3].PName),
            Image.C.GetParameterAddress(Variable(2)));
}

// A level whose block would lie outside the temp area is refused.
TEST(IntegrationBytes, LevelsOutsideTheTempAreaAreRefused) {
  for (int32_t Level : {256, -1}) {
    for (bool Head : {true, false}) {
      TImage Image;
      Limits(Image, 0, 1, 10);
      const int32_t Before = Image.Length();
      if (Head)
        Image.Head(Level);
      else
        Image.Tail(Level);
      EXPECT_EQ(Access::Error(Image.C), 10) << Level;
      EXPECT_EQ(Image.Length(), Before) << Level;
    }
  }
}

// --- values ------------------------------------------------------------------

using TFunction = std::function<double(double)>;

// The midpoint rule as the loop computes it: N rounded to nearest, the
// variable advanced by h and the sum kept as doubles, and the body run at
// least once.
double Midpoint(double First, double Second, double Count, const TFunction &F,
                double *Steps = nullptr) {
  const double N = std::nearbyint(Count);
  const double H = (Second - First) / N;
  double X = First + H / 2, Sum = 0, Done = 0;
  do {
    Sum += F(X);
    X += H;
    Done += 1;
  } while (N > Done);
  if (Steps != nullptr)
    *Steps = Done;
  return Sum * H;
}

double StepsDone(const TImage &Image, int32_t Level) {
  double Steps;
  std::memcpy(&Steps, Access::Temp(Image.C) + 64 * Level + 56, sizeof Steps);
  return Steps;
}

bool Close(double Value, double Expected) {
  return std::fabs(Value - Expected) <=
         1e-12 * std::fmax(1.0, std::fabs(Expected));
}

TEST(IntegrationValues, HandBuiltLoops) {
  struct {
    double First, Second, Count;
    bool Square; // integrand X*X, else X
  } Cases[] = {
      {0, 1, 1000, false}, {0, 1, 1000, true}, {0, 1, 1, true},
      {0, 1, 2.4, true},   {0, 1, 2.5, true},  {0, 1, 3.5, true},
      {0, 1, -3, true},    {1, 0, 4, false},
  };
  for (int32_t Level : {0, 3}) {
    for (const auto &Case : Cases) {
      SCOPED_TRACE(testing::Message()
                   << "level " << Level << ": " << Case.First << ".."
                   << Case.Second << " in " << Case.Count);
      TImage Image;
      Limits(Image, Case.First, Case.Second, Case.Count);
      Image.Head(Level).Parameter(Variable(Level));
      if (Case.Square)
        Image.Parameter(Variable(Level)).Op(O::Mul);
      Image.Tail(Level).ProbeStack();
      const TRunResult R = Image.Run();

      double Steps = 0;
      const double Expected =
          Midpoint(Case.First, Case.Second, Case.Count,
                   Case.Square ? TFunction([](double X) { return X * X; })
                               : TFunction([](double X) { return X; }),
                   &Steps);
      EXPECT_EQ(R.Fault, TRunFault::None);
      EXPECT_PRED2(Close, R.Value, Expected);
      EXPECT_EQ(StepsDone(Image, Level), Steps);
    }
  }
}

TEST(IntegrationValues, MidpointRuleResults) {
  TImage Square;
  Limits(Square, 0, 1, 1000);
  Square.Head(0).Parameter(Variable(0)).Parameter(Variable(0)).Op(O::Mul);
  EXPECT_NEAR(Square.Tail(0).Run().Value, 0.33333325, 1e-12);

  TImage Once; // one step: the integrand at the midpoint
  Limits(Once, 0, 1, 1);
  Once.Head(0).Parameter(Variable(0)).Parameter(Variable(0)).Op(O::Mul);
  EXPECT_EQ(Once.Tail(0).Run().Value, 0.25);

  TImage Negative; // -3 steps: once, with h = 1 / -3
  Limits(Negative, 0, 1, -3);
  Negative.Head(0).Parameter(Variable(0)).Parameter(Variable(0)).Op(O::Mul);
  EXPECT_NEAR(Negative.Tail(0).Run().Value, -1.0 / 108, 1e-15);
}

// Two integrals of the same level one after the other, added.
TEST(IntegrationValues, SiblingsShareTheirLevel) {
  TImage Image;
  Limits(Image, 0, 1, 1000);
  Image.Head(0).Parameter(Variable(0)).Tail(0);
  Limits(Image, 0, 2, 10);
  Image.Head(0).Parameter(Variable(0)).Parameter(Variable(0)).Op(O::Mul);
  Image.Tail(0).Op(O::Add).ProbeStack();
  const TRunResult R = Image.Run();
  EXPECT_EQ(R.Fault, TRunFault::None);
  EXPECT_PRED2(Close, R.Value,
               Midpoint(0, 1, 1000, [](double X) { return X; }) +
                   Midpoint(0, 2, 10, [](double X) { return X * X; }));
}

// The integral over x in 0..1 of the integral over y in 0..x of x*y.
TEST(IntegrationValues, NestedLevelsKeepTheirOwnVariables) {
  TImage Image;
  Limits(Image, 0, 1, 10);
  Image.Head(0);
  Image.Value(0).Op(O::FF0).Parameter(Variable(0)).Value(7).Head(1);
  Image.Parameter(Variable(0)).Parameter(Variable(1)).Op(O::Mul).Tail(1);
  Image.Tail(0).ProbeStack();
  const TRunResult R = Image.Run();
  EXPECT_EQ(R.Fault, TRunFault::None);
  const double Expected = Midpoint(0, 1, 10, [](double X) {
    return Midpoint(0, X, 7, [X](double Y) { return X * Y; });
  });
  EXPECT_PRED2(Close, R.Value, Expected);
}

// --- from text ---------------------------------------------------------------

double Compiled(const std::string &Text) {
  TCompile C;
  if (!C.SetText(Text, "", true)) {
    ADD_FAILURE() << Text << ": error " << C.GetErrorCode() << " "
                  << C.GetHostError();
    return NAN;
  }
  const TRunResult R = C.RunChecked();
  EXPECT_EQ(R.Fault, TRunFault::None) << Text;
  return R.Value;
}

TEST(IntegrationText, CompiledIntegrals) {
  const auto Identity = [](double X) { return X; };
  const auto Square = [](double X) { return X * X; };
  struct {
    const char *Text;
    double Expected;
  } Cases[] = {
      {"FF(0,1,X,X)", 0.5},
      {"FF(0,1,X,X*X)", 0.33333325},
      {"FF(0,1,X,2.4,X*X)", Midpoint(0, 1, 2, Square)},
      {"FF(0,1,X,2.5,X*X)", Midpoint(0, 1, 2, Square)},
      {"FF(0,1,X,3.5,X*X)", Midpoint(0, 1, 4, Square)},
      {"FF(0,1,X,-3,X*X)", -1.0 / 108},
      {"FF(0,2,X,3)", 6},
      {"FF(0,1,X,X)+FF(0,2,X,10,X*X)",
       Midpoint(0, 1, 1000, Identity) + Midpoint(0, 2, 10, Square)},
      {"FF(0,1,X,FF(0,X,Y,X*Y))",
       Midpoint(0, 1, 1000,
                [](double X) {
                  return Midpoint(0, X, 1000, [X](double Y) { return X * Y; });
                })},
  };
  for (const auto &Case : Cases)
    EXPECT_NEAR(Compiled(Case.Text), Case.Expected, 1e-12) << Case.Text;
}

} // namespace
