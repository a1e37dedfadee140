// Text preparation of long expressions (about 100 kB each): every stage
// must stay close to linear in the text length.
#include <benchmark/benchmark.h>

#include <string>

#include "front/text_preparation.h"

namespace {

// The whole pipeline with a fresh table, as Compile runs it.
bool Prepare(const std::string &Text) {
  // Each call builds a fresh error record, table and preparation object, so every timed iteration
  // pays the full setup. A case counts as accepted when Prepare returns a value.
  TErrorRecord Errors;
  TParameterTable Table;
  Table.Reset(1024);
  TTextPreparation Preparation({}, Errors);
  return Preparation.Prepare(Text, Table).has_value();
}

// Target length in bytes. Repeat stops at the first length that reaches it, so texts can run past
// it by at most one Join plus Piece.
constexpr size_t Size = 100000;

// Worked example: Repeat("1", "+") grows through lengths 1, 3, 5 and so on. It stops at 100001,
// which is the first length not below Size.
std::string Repeat(const std::string &Piece, const std::string &Join) {
  std::string Text = Piece;
  while (Text.size() < Size)
    Text += Join + Piece;
  return Text;
}

// Piece repeated inside itself: Open ... Core ... Close.
std::string Nest(const std::string &Open, const std::string &Core,
                 const std::string &Close, size_t Depth) {
  // Builds Depth copies of Open, then Core, then Depth copies of Close. For example, Nest("(",
  // "1", ")", 3) is "(((1)))".
  std::string Text;
  for (size_t i = 0; i < Depth; ++i)
    Text += Open;
  Text += Core;
  for (size_t i = 0; i < Depth; ++i)
    Text += Close;
  return Text;
}

// Done holds the last iteration's result, so the label flags a text that Prepare refused. Bytes
// processed gives a throughput figure alongside the time.
void Run(benchmark::State &State, const std::string &Text) {
  bool Done = false;
  for (auto _ : State)
    benchmark::DoNotOptimize(Done = Prepare(Text));
  State.SetBytesProcessed(State.iterations() * Text.size());
  State.SetLabel(std::to_string(Text.size()) + " bytes" +
                 (Done ? "" : ", refused"));
}

void MaxCalls(benchmark::State &State) {
  Run(State, Repeat("MAX(A,B)", "+"));
}
void MaxNested(benchmark::State &State) {
  // Each depth divides Size by the bytes one level adds, Open plus Close, so the text is about
  // Size long. Here that is "MAX(A," plus ")", which is 7. The same holds for 10 in NestedIfs, 8
  // in IfsInConditions and 10 in IntegralsInLimits.
  Run(State, Nest("MAX(A,", "B", ")", Size / 7));
}
void DeepBrackets(benchmark::State &State) {
  Run(State, Nest("(", "1", ")", Size / 2));
}
void ManyIfs(benchmark::State &State) {
  Run(State, Repeat("IF(A>0,1,2)", "+"));
}
void NestedIfs(benchmark::State &State) {
  Run(State, Nest("IF(A>0,1,", "2", ")", Size / 10));
}
void IfsInConditions(benchmark::State &State) {
  Run(State, Nest("IF(", "A", ",1,2)", Size / 8));
}
void SiblingIntegrals(benchmark::State &State) {
  Run(State, Repeat("FF(0,1,X,X*X)", "+"));
}
void IntegralsInLimits(benchmark::State &State) {
  Run(State, Nest("FF(", "0", ",1,X,X)", Size / 10));
}
// 255 levels of integrands around one long expression.
void DeepIntegrals(benchmark::State &State) {
  Run(State, Nest("FF(0,1,X,", Repeat("X*Y", "+"), ")", 255));
}
void Sums(benchmark::State &State) {
  Run(State, Repeat("1", "+"));
}
void Comments(benchmark::State &State) {
  Run(State, Repeat("X {note} ", "+ "));
}

BENCHMARK(MaxCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(MaxNested)->Unit(benchmark::kMillisecond);
BENCHMARK(DeepBrackets)->Unit(benchmark::kMillisecond);
BENCHMARK(ManyIfs)->Unit(benchmark::kMillisecond);
BENCHMARK(NestedIfs)->Unit(benchmark::kMillisecond);
BENCHMARK(IfsInConditions)->Unit(benchmark::kMillisecond);
BENCHMARK(SiblingIntegrals)->Unit(benchmark::kMillisecond);
BENCHMARK(IntegralsInLimits)->Unit(benchmark::kMillisecond);
BENCHMARK(DeepIntegrals)->Unit(benchmark::kMillisecond);
BENCHMARK(Sums)->Unit(benchmark::kMillisecond);
BENCHMARK(Comments)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
