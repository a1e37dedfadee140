// Random numbers: a 32-bit linear congruential generator whose state is
// the low half of RndSeed, advanced by the generated code itself.
#include <bit>
#include <chrono>

#include "codegen/code_buffer.h"
#include "object/compile_impl.h"

namespace {

// The double nearest to 1 / 4294967295 (2^-32 + 2^-64): state * K runs from
// 0 to just below 1.
constexpr double StateScale = std::bit_cast<double>(0x3DF0000000100000ULL);

constexpr uint64_t LowHalf = 0xFFFFFFFFULL;
constexpr int64_t MillisecondsPerDay = 24LL * 60 * 60 * 1000;

} // namespace

// Only the low half is the state; the high half stays 0.
void TCompileImpl::SetRandomize(int32_t RandomSeed) {
  RndSeed = (RndSeed & ~LowHalf) | static_cast<uint32_t>(RandomSeed);
}

// Milliseconds since midnight, universal time.
void TCompileImpl::SetRandomize() {
  using namespace std::chrono;
  const int64_t Now =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch())
          .count();
  int64_t OfDay = Now % MillisecondsPerDay;
  if (OfDay < 0)
    OfDay += MillisecondsPerDay;
  SetRandomize(static_cast<int32_t>(OfDay));
}

// x in ST0 becomes x * u, u = state * K after one generator step:
//   push ebx; load K; mov ebx, &RndSeed;
//   imul eax, [ebx], 08088405h; inc eax; mov [ebx], eax;
//   fild qword [ebx] (the state, unsigned, since the high half is 0);
//   fmulp; pop ebx; fmulp
void codegen::EmitRandom(TCodeBuffer &Code) {
  Code.AppendHex("53");
  Code.LoadConst(StateScale);
  Code.AppendHex("BB");
  // The image keeps the low 32 bits of the address; the host layer is told
  // where they are and lowers them to the full address.
  Code.AddRandomSeedAddress();
  Code.AppendWord(
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Code.Seed())));
  Code.AppendHex("690305840808");
  Code.AppendHex("40");
  Code.AppendHex("8903");
  Code.AppendHex("df2B");
  Code.AppendHex("dec9");
  Code.AppendHex("5b");
  Code.AppendHex("dec9");
}
