// Random numbers: seeding, the generator state the code advances, and the
// template's bytes.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>

#include "test_templates_fixture.h"

namespace {

// The double nearest to 1 / 4294967295.
const double K = std::bit_cast<double>(0x3DF0000000100000ULL);

// What RND(1) yields for a state: the product is formed in extended
// precision and then rounded to a double.
double Drawn(uint32_t State) {
  return static_cast<double>(static_cast<long double>(State) *
                             static_cast<long double>(K));
}

TEST(RandomBytes, TemplateWithSeedAddressAndScale) {
  TImage Image;
  Image.Value(1);
  const int32_t Start = Image.Length();
  Image.Op(TOperation::Rnd);

  const auto Address = static_cast<uint32_t>(
      reinterpret_cast<uintptr_t>(Access::SeedAddress(Image.C)));
  char Seed[9];
  std::snprintf(Seed, sizeof Seed, "%02X%02X%02X%02X", Address & 0xFF,
                (Address >> 8) & 0xFF, (Address >> 16) & 0xFF, Address >> 24);
  EXPECT_EQ(Image.Bytes(Start), Hex("53 B800000000DD00 BB" + std::string(Seed) +
                                    "690305840808 40 8903 df2B dec9 5b dec9"));
  EXPECT_EQ(Image.Length() - Start, 29);

  // The seed's address is no patch record but a place the host lowers.
  EXPECT_EQ(Access::SeedPlaces(Image.C), std::vector<int32_t>{Start + 9});
  const auto Records = Access::Records(Image.C);
  ASSERT_EQ(Records.size(), 2u);
  EXPECT_EQ(Records[1].ExeIndex, Start + 2);
  EXPECT_EQ(
      std::bit_cast<uint64_t>(Image.C.GetParameterValue(Records[1].PName)),
      0x3DF0000000100000ULL);
}

struct TSequence {
  int32_t Seed;
  uint64_t Seeded; // the state right after seeding
  std::vector<uint32_t> States;
  std::vector<double> About; // the values drawn, to the digits given
};

TEST(RandomValues, SequencesAfterSeeding) {
  const TSequence Cases[] = {
      {0,
       0,
       {1, 134775814, 3698175007},
       {2.3283064e-10, 0.0313799395, 0.8610484674}},
      {12345, 12345, {1655067934}, {0.3853505325}},
      {-1, 4294967295, {4160191484}, {}},
  };
  for (const TSequence &Case : Cases) {
    SCOPED_TRACE(Case.Seed);
    TImage Image;
    Image.Value(1).Op(TOperation::Rnd);
    Image.C.SetRandomize(Case.Seed);
    EXPECT_EQ(Access::Seed(Image.C), Case.Seeded); // the high half stays 0
    for (size_t i = 0; i < Case.States.size(); ++i) {
      const TRunResult R = Image.Run();
      EXPECT_EQ(R.Fault, TRunFault::None);
      EXPECT_EQ(Access::Seed(Image.C), uint64_t{Case.States[i]});
      EXPECT_EQ(R.Value, Drawn(Case.States[i]));
      if (i < Case.About.size()) {
        EXPECT_NEAR(R.Value, Case.About[i], Case.About[i] * 1e-7);
      }
    }
  }
}

// x * u for u in [0, 1]: between x and 0, and every run advances the state.
TEST(RandomValues, ScalesItsOperand) {
  for (double X : {-3.0, 0.0, 1E6}) {
    TImage Image;
    Image.Value(X).Op(TOperation::Rnd);
    Image.C.SetRandomize(12345);
    const TRunResult R = Image.Run();
    EXPECT_EQ(R.Value, static_cast<double>(static_cast<long double>(X) *
                                           (1655067934.0L * K)))
        << X;
    EXPECT_EQ(Access::Seed(Image.C), 1655067934u) << X;
  }
}

// Two random operations in one formula draw two numbers per run.
TEST(RandomValues, EachOperationAdvancesTheState) {
  TImage Image;
  Image.Value(1).Op(TOperation::Rnd).Value(1).Op(TOperation::Rnd);
  Image.Op(TOperation::Add);
  Image.C.SetRandomize(0);
  const TRunResult R = Image.Run();
  EXPECT_EQ(Access::Seed(Image.C), 134775814u);
  EXPECT_DOUBLE_EQ(R.Value, Drawn(1) + Drawn(134775814));
}

int64_t MillisecondsOfDay() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch())
             .count() %
         86400000;
}

TEST(RandomSeed, FromTheClockIsMillisecondsSinceMidnight) {
  TCompileImpl C;
  C.SetRandomize(-1);
  const int64_t Before = MillisecondsOfDay();
  C.SetRandomize();
  const int64_t After = MillisecondsOfDay();
  const uint64_t Seed = Access::Seed(C);
  EXPECT_LT(Seed, 86400000u); // the high half is 0 again
  if (Before <= After) {      // not across midnight
    EXPECT_GE(static_cast<int64_t>(Seed), Before);
    EXPECT_LE(static_cast<int64_t>(Seed), After);
  }
}

TEST(RandomSeed, SurvivesResetAndCompilation) {
  TCompileImpl C;
  C.SetRandomize(12345);
  ASSERT_TRUE(C.SetText("1+2", "", true));
  EXPECT_EQ(Access::Seed(C), 12345u);
}

// Compiled from text, each run draws the next number.
TEST(RandomText, RunsDrawSuccessiveNumbers) {
  TCompile C;
  ASSERT_TRUE(C.SetText("RND(1)", "", true)) << C.GetErrorCode();
  C.SetRandomize(0);
  EXPECT_EQ(C.RunChecked().Value, Drawn(1));
  EXPECT_EQ(C.RunChecked().Value, Drawn(134775814));
}

} // namespace
