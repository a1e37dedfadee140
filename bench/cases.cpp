// The benchmark's expressions, each written in every evaluator's syntax and
// as C++ (compiled here with the rest of the benchmark). The texts are
// rewritten faithfully: the same operations in the same order, with each
// language's own names for them (LN against log, ARCTAN2 against atan2,
// IF against ?:).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "bench.h"

namespace bench {

#ifndef BENCH_X87_FORMS
// Defined only in the normal build: cases_x87.cpp includes this whole file with BENCH_X87_FORMS
// set, and a second definition there would clash at link time. Every native lambda, in either
// build, reads its seven variables from this one object.
TVars NativeVars;
#endif

namespace {

// The native forms use pi and e where the texts write pi, _pi, M_PI, e, _e or M_E. std::numbers
// supplies both at full double precision, so the native side needs no spelled-out digits.
constexpr double pi = std::numbers::pi;
constexpr double e = std::numbers::e;

using std::cos;
using std::sin;

// The midpoint rule as a C++ programmer writes it: Steps evaluations at
// the middle of equal steps.
template <class TIntegrand>
inline double Midpoint(double Lo, double Hi, double Steps, TIntegrand &&F) {
  // Steps arrives as a double and is rounded to the nearest whole count. Example: Lo 0, Hi 1,
  // Steps 100 gives N 100 and H 0.01. The samples fall at 0.005, 0.015, up to 0.995, and for t*t
  // the result is 1/3 - 1/(12*100*100), about 0.333325.
  const int64_t N = static_cast<int64_t>(std::nearbyint(Steps));
  // H is the step width. In the nested case the inner call has Lo 0, Hi t and N 20, so H is t/20
  // and the steps shrink as the outer sample t shrinks.
  const double H = (Hi - Lo) / static_cast<double>(N);
  double Sum = 0.0;
  for (int64_t I = 0; I < N; ++I)
    Sum += F(Lo + (static_cast<double>(I) + 0.5) * H);
  // The sum of the samples times the step width is the midpoint estimate. Hi below Lo gives a
  // negative H and so the negated integral.
  return Sum * H;
}

// The variables as plain locals of the native expression.
#define BENCH_VARS                                                             \
  [[maybe_unused]] const double a = NativeVars.a, b = NativeVars.b,            \
                                c = NativeVars.c, x = NativeVars.x,            \
                                y = NativeVars.y, z = NativeVars.z,            \
                                w = NativeVars.w

// The two native forms of an expression: a function that the timing loop
// calls through a pointer, and a timing loop with the expression inlined.
#define NATIVE(...)                                                            \
  .Native = +[]() -> double {                                                  \
    BENCH_VARS;                                                                \
    return (__VA_ARGS__);                                                      \
  },                                                                           \
  .NativeLoop = +[](int64_t Rounds) -> double {                                \
    return RunRounds(                                                          \
        []() -> double {                                                       \
          BENCH_VARS;                                                          \
          return (__VA_ARGS__);                                                \
        },                                                                     \
        NativeVars.Cells(), Rounds);                                           \
  }

// An expression that reads the same in every language, C++ included.
#define SAME(category, ...)                                                    \
  TCase {                                                                      \
    .Category = category, .Ours = #__VA_ARGS__, .Exprtk = #__VA_ARGS__,        \
    .Muparser = #__VA_ARGS__, .Fparser = #__VA_ARGS__, .C = #__VA_ARGS__,      \
    NATIVE(__VA_ARGS__)                                                        \
  }

// Expands to a SAME entry in the deep nesting category followed by a comma. The included list can
// therefore hold one DEEP_CASE(...) per line with no separators of its own.
#define DEEP_CASE(...) SAME("deep nesting", __VA_ARGS__),

// Every entry is built afresh on each call, in one fixed order. Cases() matches the x87 pointers
// to entries purely by position, so both translation units must produce the same sequence.
// Designated initializers must follow TCase's member order, which is why .Work comes after
// NATIVE(...): that macro expands to .Native and .NativeLoop. A null peer text, as in the
// integrals and the muparser floor cases, marks a case that evaluator cannot express.
std::vector<TCase> BuildCases() {
  // The category comments only group the list for reading. Labels are numbered per category in
  // list order, so moving an entry within the list renumbers its category.
  return {
      // --- pure arithmetic -------------------------------------------------
      SAME("arithmetic", a + b),
      SAME("arithmetic", (2 * a + 1) * 3),
      SAME("arithmetic", a / ((a + b) * (a - b)) / b),
      SAME("arithmetic",
           ((((((7 * a + 6) * a + 5) * a + 4) * a + 3) * a + 2) * a + 1) * a +
               0.1),
      TCase{.Category = "arithmetic",
            .Ours = "7*a^7+6*a^6+5*a^5+4*a^4+3*a^3+2*a^2+1*a^1+0.1",
            .Exprtk = "7*a^7+6*a^6+5*a^5+4*a^4+3*a^3+2*a^2+1*a^1+0.1",
            .Muparser = "7*a^7+6*a^6+5*a^5+4*a^4+3*a^3+2*a^2+1*a^1+0.1",
            .Fparser = "7*a^7+6*a^6+5*a^5+4*a^4+3*a^3+2*a^2+1*a^1+0.1",
            .C = "7*pow(a,7)+6*pow(a,6)+5*pow(a,5)+4*pow(a,4)+3*pow(a,3)"
                 "+2*pow(a,2)+1*pow(a,1)+0.1",
            NATIVE(7 * std::pow(a, 7) + 6 * std::pow(a, 6) +
                   5 * std::pow(a, 5) + 4 * std::pow(a, 4) +
                   3 * std::pow(a, 3) + 2 * std::pow(a, 2) +
                   1 * std::pow(a, 1) + 0.1)},
      TCase{.Category = "arithmetic",
            .Ours = "1.1*a^2.01+2.2*b^3.01+3.3*c^4.01",
            .Exprtk = "1.1*a^2.01+2.2*b^3.01+3.3*c^4.01",
            .Muparser = "1.1*a^2.01+2.2*b^3.01+3.3*c^4.01",
            .Fparser = "1.1*a^2.01+2.2*b^3.01+3.3*c^4.01",
            .C = "1.1*pow(a,2.01)+2.2*pow(b,3.01)+3.3*pow(c,4.01)",
            NATIVE(1.1 * std::pow(a, 2.01) + 2.2 * std::pow(b, 3.01) +
                   3.3 * std::pow(c, 4.01))},
      SAME("arithmetic", (a + b) * (x - y) / (a * b + 1) + a / 4 - b * 0.3),

      // --- transcendental --------------------------------------------------
      SAME("transcendental", sin(a)),
      TCase{.Category = "transcendental",
            .Ours = "sqrt(1-sin(2*a)+cos(pi/b)/3)",
            .Exprtk = "sqrt(1-sin(2*a)+cos(pi/b)/3)",
            .Muparser = "sqrt(1-sin(2*a)+cos(_pi/b)/3)",
            .Fparser = "sqrt(1-sin(2*a)+cos(pi/b)/3)",
            .C = "sqrt(1-sin(2*a)+cos(M_PI/b)/3)",
            NATIVE(std::sqrt(1 - sin(2 * a) + cos(pi / b) / 3))},
      TCase{.Category = "transcendental",
            .Ours = "1/(a*sqrt(2*pi))*e^(-0.5*((b-a)/a)^2)",
            .Exprtk = "1/(a*sqrt(2*pi))*e^(-0.5*((b-a)/a)^2)",
            .Muparser = "1/(a*sqrt(2*_pi))*_e^(-0.5*((b-a)/a)^2)",
            .Fparser = "1/(a*sqrt(2*pi))*e^(-0.5*((b-a)/a)^2)",
            .C = "1/(a*sqrt(2*M_PI))*pow(M_E,-0.5*pow((b-a)/a,2))",
            NATIVE(1 / (a * std::sqrt(2 * pi)) *
                   std::pow(e, -0.5 * std::pow((b - a) / a, 2)))},
      TCase{.Category = "transcendental",
            .Ours = "(0.1*a+1)*a+1.1-sin(a)-ln(a)/a*3/4",
            .Exprtk = "(0.1*a+1)*a+1.1-sin(a)-log(a)/a*3/4",
            .Muparser = "(0.1*a+1)*a+1.1-sin(a)-ln(a)/a*3/4",
            .Fparser = "(0.1*a+1)*a+1.1-sin(a)-log(a)/a*3/4",
            .C = "(0.1*a+1)*a+1.1-sin(a)-log(a)/a*3/4",
            NATIVE((0.1 * a + 1) * a + 1.1 - sin(a) - std::log(a) / a * 3 / 4)},
      TCase{.Category = "transcendental",
            .Ours = "sinh(a)*0.5+tanh(b)",
            .Exprtk = "sinh(a)*0.5+tanh(b)",
            .Muparser = "sinh(a)*0.5+tanh(b)",
            .Fparser = "sinh(a)*0.5+tanh(b)",
            .C = "sinh(a)*0.5+tanh(b)",
            NATIVE(std::sinh(a) * 0.5 + std::tanh(b))},
      TCase{.Category = "transcendental",
            .Ours = "arctan2(y,x)+arctan2(b,a)",
            .Exprtk = "atan2(y,x)+atan2(b,a)",
            .Muparser = "atan2(y,x)+atan2(b,a)",
            .Fparser = "atan2(y,x)+atan2(b,a)",
            .C = "atan2(y,x)+atan2(b,a)",
            NATIVE(std::atan2(y, x) + std::atan2(b, a))},
      TCase{.Category = "transcendental",
            .Ours = "exp(-a*b)+ln(x+y)",
            .Exprtk = "exp(-a*b)+log(x+y)",
            .Muparser = "exp(-a*b)+ln(x+y)",
            .Fparser = "exp(-a*b)+log(x+y)",
            .C = "exp(-a*b)+log(x+y)",
            NATIVE(std::exp(-a * b) + std::log(x + y))},
      TCase{.Category = "transcendental",
            .Ours = "tan(a/2)+cos(x)*sin(y)",
            .Exprtk = "tan(a/2)+cos(x)*sin(y)",
            .Muparser = "tan(a/2)+cos(x)*sin(y)",
            .Fparser = "tan(a/2)+cos(x)*sin(y)",
            .C = "tan(a/2)+cos(x)*sin(y)",
            NATIVE(std::tan(a / 2) + cos(x) * sin(y))},

      // --- many variables --------------------------------------------------
      SAME("many variables", a + b + c + x + y + z + w),
      SAME("many variables", a * x + b * y + c * z + w),
      SAME("many variables", (a + b) * (c + x) / ((y + z) * w)),
      SAME("many variables", a * b - c * x + y * z - w / a),
      TCase{.Category = "many variables",
            .Ours = "sqrt(a*a+b*b+c*c)+x*y/(z+w)",
            .Exprtk = "sqrt(a*a+b*b+c*c)+x*y/(z+w)",
            .Muparser = "sqrt(a*a+b*b+c*c)+x*y/(z+w)",
            .Fparser = "sqrt(a*a+b*b+c*c)+x*y/(z+w)",
            .C = "sqrt(a*a+b*b+c*c)+x*y/(z+w)",
            NATIVE(std::sqrt(a * a + b * b + c * c) + x * y / (z + w))},
      TCase{.Category = "many variables",
            .Ours = "(a-x)^2+(b-y)^2+(c-z)^2-w",
            .Exprtk = "(a-x)^2+(b-y)^2+(c-z)^2-w",
            .Muparser = "(a-x)^2+(b-y)^2+(c-z)^2-w",
            .Fparser = "(a-x)^2+(b-y)^2+(c-z)^2-w",
            .C = "pow(a-x,2)+pow(b-y,2)+pow(c-z,2)-w",
            NATIVE(std::pow(a - x, 2) + std::pow(b - y, 2) +
                   std::pow(c - z, 2) - w)},
      SAME("many variables", w * (x - a) / (y - b) + z * (c - a)),

  // --- deep nesting: generated by make_deep_cases.py ---------------------
#include "deep_cases.inc"

      // --- branches ----------------------------------------------------------
      TCase{.Category = "branches",
            .Ours = "if(a<b,a*x,b*y)",
            .Exprtk = "if(a<b,a*x,b*y)",
            .Muparser = "a<b?a*x:b*y",
            .Fparser = "if(a<b,a*x,b*y)",
            .C = "a<b?a*x:b*y",
            NATIVE(a < b ? a * x : b * y)},
      TCase{.Category = "branches",
            .Ours = "max(a,b)*min(x,y)",
            .Exprtk = "max(a,b)*min(x,y)",
            .Muparser = "max(a,b)*min(x,y)",
            .Fparser = "max(a,b)*min(x,y)",
            .C = "fmax(a,b)*fmin(x,y)",
            NATIVE(std::max(a, b) * std::min(x, y))},
      TCase{.Category = "branches",
            .Ours = "floor(x*3)+round(y*2)",
            .Exprtk = "floor(x*3)+round(y*2)",
            .Muparser = nullptr, // no floor
            .Fparser = "floor(x*3)+int(y*2)",
            .C = "floor(x*3)+round(y*2)",
            NATIVE(std::floor(x * 3) + std::round(y * 2))},
      TCase{.Category = "branches",
            .Ours = "(a>b)+(x<=y)*2+(c=w)*4+(a<>b)*8",
            .Exprtk = "(a>b)+(x<=y)*2+(c==w)*4+(a!=b)*8",
            .Muparser = "(a>b)+(x<=y)*2+(c==w)*4+(a!=b)*8",
            .Fparser = "(a>b)+(x<=y)*2+(c=w)*4+(a!=b)*8",
            .C = "(a>b)+(x<=y)*2+(c==w)*4+(a!=b)*8",
            NATIVE((a > b) + (x <= y) * 2 + (c == w) * 4 + (a != b) * 8)},
      TCase{
          .Category = "branches",
          .Ours = "if(x>y,max(a,b),min(a,c))+if(a<>b,1,0)",
          .Exprtk = "if(x>y,max(a,b),min(a,c))+if(a!=b,1,0)",
          .Muparser = "(x>y?max(a,b):min(a,c))+(a!=b?1:0)",
          .Fparser = "if(x>y,max(a,b),min(a,c))+if(a!=b,1,0)",
          .C = "(x>y?fmax(a,b):fmin(a,c))+(a!=b?1:0)",
          NATIVE((x > y ? std::max(a, b) : std::min(a, c)) + (a != b ? 1 : 0))},
      TCase{.Category = "branches",
            .Ours = "if(a<b,if(x<y,a+x,a-y),if(x<y,b*x,b/y))",
            .Exprtk = "if(a<b,if(x<y,a+x,a-y),if(x<y,b*x,b/y))",
            .Muparser = "a<b?(x<y?a+x:a-y):(x<y?b*x:b/y)",
            .Fparser = "if(a<b,if(x<y,a+x,a-y),if(x<y,b*x,b/y))",
            .C = "a<b?(x<y?a+x:a-y):(x<y?b*x:b/y)",
            NATIVE(a < b ? (x < y ? a + x : a - y) : (x < y ? b * x : b / y))},
      TCase{.Category = "branches",
            .Ours = "abs(x-y)*round(a*b)+max(c,w/2)",
            .Exprtk = "abs(x-y)*round(a*b)+max(c,w/2)",
            .Muparser = "abs(x-y)*rint(a*b)+max(c,w/2)",
            .Fparser = "abs(x-y)*int(a*b)+max(c,w/2)",
            .C = "fabs(x-y)*round(a*b)+fmax(c,w/2)",
            NATIVE(std::abs(x - y) * std::round(a * b) + std::max(c, w / 2))},
      TCase{.Category = "branches",
            .Ours = "floor(a*x)-floor(b*y)+min(max(a,x),max(b,y))",
            .Exprtk = "floor(a*x)-floor(b*y)+min(max(a,x),max(b,y))",
            .Muparser = nullptr, // no floor
            .Fparser = "floor(a*x)-floor(b*y)+min(max(a,x),max(b,y))",
            .C = "floor(a*x)-floor(b*y)+fmin(fmax(a,x),fmax(b,y))",
            NATIVE(std::floor(a * x) - std::floor(b * y) +
                   std::min(std::max(a, x), std::max(b, y)))},

      // --- single operations: what one x87 instruction (or template) costs
      // against the C library, beside the categories above --------------------
      SAME("single operations", a / b),
      TCase{.Category = "single operations",
            .Ours = "sqrt(a)",
            .Exprtk = "sqrt(a)",
            .Muparser = "sqrt(a)",
            .Fparser = "sqrt(a)",
            .C = "sqrt(a)",
            NATIVE(std::sqrt(a))},
      SAME("single operations", sin(a)),
      TCase{.Category = "single operations",
            .Ours = "tan(a)",
            .Exprtk = "tan(a)",
            .Muparser = "tan(a)",
            .Fparser = "tan(a)",
            .C = "tan(a)",
            NATIVE(std::tan(a))},
      TCase{.Category = "single operations",
            .Ours = "ln(a)",
            .Exprtk = "log(a)",
            .Muparser = "ln(a)",
            .Fparser = "log(a)",
            .C = "log(a)",
            NATIVE(std::log(a))},
      TCase{.Category = "single operations",
            .Ours = "exp(a)",
            .Exprtk = "exp(a)",
            .Muparser = "exp(a)",
            .Fparser = "exp(a)",
            .C = "exp(a)",
            NATIVE(std::exp(a))},
      TCase{.Category = "single operations",
            .Ours = "a^b",
            .Exprtk = "a^b",
            .Muparser = "a^b",
            .Fparser = "a^b",
            .C = "pow(a,b)",
            NATIVE(std::pow(a, b))},
      TCase{.Category = "single operations",
            .Ours = "arctan2(y,x)",
            .Exprtk = "atan2(y,x)",
            .Muparser = "atan2(y,x)",
            .Fparser = "atan2(y,x)",
            .C = "atan2(y,x)",
            NATIVE(std::atan2(y, x))},

      // --- integrals: only native code has a peer ---------------------------
      TCase{.Category = "integral",
            .Ours = "FF(0,1,T,100,T*T)",
            NATIVE(Midpoint(0, 1, 100, [](double t) { return t * t; })),
            .Work = 100},
      TCase{.Category = "integral",
            .Ours = "FF(0,a,T,100,sin(T*b))",
            NATIVE(Midpoint(0, a, 100, [b](double t) { return sin(t * b); })),
            .Work = 100},
      TCase{.Category = "integral",
            .Ours = "FF(a,c,T,200,exp(-T*T))",
            NATIVE(
                Midpoint(a, c, 200, [](double t) { return std::exp(-t * t); })),
            .Work = 200},
      TCase{.Category = "integral",
            .Ours = "FF(0,x,T,50,T*y+z)",
            NATIVE(Midpoint(0, x, 50, [y, z](double t) { return t * y + z; })),
            .Work = 50},
      TCase{
          .Category = "integral",
          .Ours = "FF(1,b,T,200,ln(T)/T)",
          NATIVE(Midpoint(1, b, 200, [](double t) { return std::log(t) / t; })),
          .Work = 200},
      TCase{.Category = "integral",
            .Ours = "FF(0,1,T,20,FF(0,T,U,20,T*U+a))",
            NATIVE(Midpoint(0, 1, 20,
                            [a](double t) {
                              // The inner integral runs 20 steps for each of the 20 outer samples,
                              // giving 400 evaluations of t*u+a per evaluation of the case, hence
                              // Work 400. Its upper limit is the outer sample t, captured by value
                              // along with a.
                              return Midpoint(0, t, 20, [t, a](double u) {
                                return t * u + a;
                              });
                            })),
            .Work = 400},
  };
}

} // namespace

#ifdef BENCH_X87_FORMS
// Compiled only in cases_x87.cpp, so each Native lambda built here is x87 code. Only those
// pointers are kept, in BuildCases order; the rest of each built case is discarded with the
// temporary list.
std::vector<TNativeFn> NativeX87Forms() {
  std::vector<TNativeFn> Forms;
  // The temporary vector from BuildCases lives until the loop ends, and the captureless lambdas
  // converted to function pointers stay valid after it is gone.
  for (const TCase &Case : BuildCases())
    Forms.push_back(Case.Native);
  return Forms;
}
#else
// The list is built once, on the first call, by a function-local static; later calls return the
// same reference.
const std::vector<TCase> &Cases() {
  static const std::vector<TCase> All = [] {
    // In this translation unit BuildCases gives the normally optimised Native and NativeLoop
    // forms. Labels and x87 pointers are then added on top.
    std::vector<TCase> List = BuildCases();
    // This call crosses into the x87 translation unit and returns one pointer per case in the same
    // order.
    const std::vector<TNativeFn> X87 = NativeX87Forms();
    // The loop stops at the shorter list. If the two builds ever differ in length, the extra cases
    // keep a null NativeX87.
    for (size_t I = 0; I < List.size() && I < X87.size(); ++I)
      List[I].NativeX87 = X87[I];
    // Labels: the category's first letter, upper case, and its number.
    for (const std::string &Category : Categories()) {
      // Numbering restarts at one for each category and follows list order, so the third branches
      // case becomes B3.
      int Number = 0;
      // Subtracting 32 turns a lower-case ASCII first letter into upper case: 'b' (98) becomes 'B'
      // (66). A case whose category is missing from Categories() keeps its empty label.
      for (TCase &Case : List)
        if (Case.Category == Category)
          Case.Label = std::string(1, static_cast<char>(Category[0] - 32)) +
                       std::to_string(++Number);
    }
    // The immediately invoked lambda hands the finished list to the static.
    return List;
  }();
  return All;
}

const std::vector<std::string> &Categories() {
  static const std::vector<std::string> All = {
      "arithmetic", "transcendental", "many variables",   "deep nesting",
      "branches",   "integral",       "single operations"};
  return All;
}

#endif

} // namespace bench
