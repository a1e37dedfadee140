// The statistics of the benchmark report: a wrong median or break-even
// would mislead every figure quoted from it.
#include <gtest/gtest.h>

#include <cmath>

#include "stats.h"

namespace {

using bench::BreakEven;
using TKind = bench::TBreakEven::TKind;

TEST(BenchStats, MedianOfOddAndEvenCountsAndNone) {
  EXPECT_EQ(bench::Median({5, 1, 3}), 3);
  EXPECT_EQ(bench::Median({4, 1, 3, 2}), 2.5);
  EXPECT_TRUE(std::isnan(bench::Median({})));
}

TEST(BenchStats, SpreadIsRangeOverMedian) {
  EXPECT_DOUBLE_EQ(bench::Spread({9, 10, 11}), 0.2);
  EXPECT_EQ(bench::Spread({7}), 0.0);
}

TEST(BenchStats, GeometricMeanSkipsMissingFigures) {
  // A case that a peer could not run leaves NaN in the ratios.
  EXPECT_DOUBLE_EQ(bench::GeometricMean({2, std::nan(""), 8}), 4);
  EXPECT_TRUE(std::isnan(bench::GeometricMean({std::nan(""), 0})));
}

TEST(BenchStats, BreakEvenCoversEveryOrderOfCosts) {
  struct {
    double OursCompile, OursEval, PeerCompile, PeerEval;
    TKind Kind;
    double Count;
  } const Rows[] = {
      {10, 1, 20, 2, TKind::FromStart, 0}, // cheaper to compile and run
      {10, 1, 10, 2, TKind::FromStart, 0}, // equal compile, faster run
      {100, 1, 10, 4, TKind::After, 30},   // 90 ns more, 3 ns saved each
      {100, 1, 10, 3.2, TKind::After, 41}, // 90 / 2.2: rounded up
      {10, 4, 100, 1, TKind::Until, 30},   // ahead for the first 30 only
      {10, 2, 20, 2, TKind::FromStart, 0}, // equal speed, cheaper compile
      {20, 2, 10, 1, TKind::Never, 0},
      {10, 2, 10, 2, TKind::Never, 0}, // a tie is not ahead
  };
  for (const auto &Row : Rows) {
    const auto B =
        BreakEven(Row.OursCompile, Row.OursEval, Row.PeerCompile, Row.PeerEval);
    EXPECT_EQ(B.Kind, Row.Kind) << Row.OursCompile << " " << Row.OursEval;
    EXPECT_EQ(B.Count, Row.Count) << Row.OursCompile << " " << Row.OursEval;
  }
}

TEST(BenchStats, CountsReadShort) {
  EXPECT_EQ(bench::ShortCount(950), "950");
  EXPECT_EQ(bench::ShortCount(12345), "12k");
  EXPECT_EQ(bench::ShortCount(3.4e6), "3.4M");
  EXPECT_EQ(bench::FormatBreakEven({TKind::Until, 40}), "<40");
  EXPECT_EQ(bench::FormatBreakEven({TKind::Never, 0}), "never");
}

} // namespace
