// The small statistics of the report: CPU clocks, medians, spreads,
// geometric means, the break-even point between two evaluators, and how
// figures are printed.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

namespace bench {

// CPU time of Clock in seconds, user and kernel: CLOCK_THREAD_CPUTIME_ID
// for one evaluator's thread, CLOCK_PROCESS_CPUTIME_ID where an evaluator
// runs workers of its own. On a shared machine wall time would also count
// the slices given to other processes.
inline double CpuSeconds(clockid_t Clock) {
  timespec Now{};
  clock_gettime(Clock, &Now);
  return static_cast<double>(Now.tv_sec) +
         static_cast<double>(Now.tv_nsec) * 1e-9;
}

// Value with Decimals decimals, "-" when it is not finite.
inline std::string Fixed(double Value, int Decimals) {
  if (!std::isfinite(Value))
    return "-";
  char Text[48];
  std::snprintf(Text, sizeof Text, "%.*f", Decimals, Value);
  return Text;
}

// Median of the values; the mean of the middle two for an even count.
// NaN for none.
inline double Median(std::vector<double> Values) {
  if (Values.empty())
    return std::numeric_limits<double>::quiet_NaN();
  std::sort(Values.begin(), Values.end());
  const size_t Mid = Values.size() / 2;
  return Values.size() % 2 ? Values[Mid] : (Values[Mid - 1] + Values[Mid]) / 2;
}

// (max - min) / median, the relative width of the repetitions.
inline double Spread(const std::vector<double> &Values) {
  if (Values.empty())
    return std::numeric_limits<double>::quiet_NaN();
  const auto [Min, Max] = std::minmax_element(Values.begin(), Values.end());
  const double Mid = Median(Values);
  return Mid > 0 ? (*Max - *Min) / Mid : 0.0;
}

// Geometric mean of the finite positive values; NaN when there are none.
inline double GeometricMean(const std::vector<double> &Values) {
  double LogSum = 0.0;
  int Count = 0;
  for (double V : Values)
    if (std::isfinite(V) && V > 0) {
      LogSum += std::log(V);
      ++Count;
    }
  return Count ? std::exp(LogSum / Count)
               : std::numeric_limits<double>::quiet_NaN();
}

// Where a total of Compile + Count * Eval for ours crosses the peer's.
struct TBreakEven {
  enum class TKind {
    FromStart, // ours is never behind
    After,     // ours is behind until Count evaluations, then ahead
    Until,     // ours is ahead until Count evaluations, then behind
    Never,     // ours is never ahead
  };
  TKind Kind = TKind::Never;
  double Count = 0; // evaluations, for After and Until
};

inline TBreakEven BreakEven(double OursCompile, double OursEval,
                            double PeerCompile, double PeerEval) {
  using TKind = TBreakEven::TKind;
  if (OursEval < PeerEval) {
    if (OursCompile <= PeerCompile)
      return {TKind::FromStart, 0};
    return {TKind::After,
            std::ceil((OursCompile - PeerCompile) / (PeerEval - OursEval))};
  }
  if (OursCompile < PeerCompile) {
    if (OursEval == PeerEval)
      return {TKind::FromStart, 0};
    return {TKind::Until,
            std::ceil((PeerCompile - OursCompile) / (OursEval - PeerEval))};
  }
  return {TKind::Never, 0};
}

// Counts in a short form: 950, 12k, 3.4M.
inline std::string ShortCount(double Count) {
  char Text[32];
  if (Count < 1e4)
    std::snprintf(Text, sizeof Text, "%.0f", Count);
  else if (Count < 1e6)
    std::snprintf(Text, sizeof Text, "%.0fk", Count / 1e3);
  else if (Count < 1e9)
    std::snprintf(Text, sizeof Text, "%.1fM", Count / 1e6);
  else
    std::snprintf(Text, sizeof Text, "%.1fG", Count / 1e9);
  return Text;
}

inline std::string FormatBreakEven(const TBreakEven &B) {
  switch (B.Kind) {
  case TBreakEven::TKind::FromStart:
    return "0";
  case TBreakEven::TKind::After:
    return ShortCount(B.Count);
  case TBreakEven::TKind::Until:
    return "<" + ShortCount(B.Count);
  case TBreakEven::TKind::Never:
    break;
  }
  return "never";
}

} // namespace bench
