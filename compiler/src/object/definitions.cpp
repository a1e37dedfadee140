// Definitions and exterior arrays on the compiler object. Nothing is kept
// as a definition: each call rewrites FExeText on the spot, so a
// definition sees only the text that is stored when it is made, including
// what earlier definitions wrote.
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "fast/fast_state.h"
#include "front/definitions.h"
#include "host/host_code.h"
#include "host/lowering.h"
#include "names/internal_names.h"
#include "object/compile_impl.h"

namespace {
// A caller's key or value that spells a name of the compiler's own.
bool SpellsInternalName(const std::string &Key, const std::string &Value) {
  return names::HasWord(Key, names::IsInternalName) ||
         names::HasWord(Value, names::IsInternalName);
}
} // namespace

// A refused definition (no text) leaves the stored text as it was.
bool TCompileImpl::TakeText(std::optional<std::string> Text) {
  if (!Text)
    return false;
  FExeText = std::move(*Text);
  InternalNameAt = -1;
  return true;
}

// The stored text stays as it was when the definition is refused. A key
// or value that names one of the compiler's own operations or constants
// is refused: only the array binding below writes those.
bool TCompileImpl::Define(const std::string &Key, const std::string &Value) {
  try {
    if (SpellsInternalName(Key, Value))
      return false;
    return TakeText(definitions::ApplyDefinition(FExeText, Key, Value));
  } catch (...) {
    return false;
  }
}

// The value is computed once by a temporary compiler and written into the
// text as a bracketed literal, rounded to 15 significant digits.
bool TCompileImpl::DefineConst(const std::string &Key,
                               const std::string &Value) {
  try {
    // The value's own text is refused by the temporary compiler's SetText.
    if (SpellsInternalName(Key, ""))
      return false;
    const auto Temporary = std::make_unique<TCompile>();
    const bool Compiled = Temporary->SetText(Value, "", true);
    if (!Compiled || Temporary->GetErrorCode() != 0 ||
        Temporary->IfHaveUnDefineParameter())
      return false;
    const TRunResult Run = Temporary->RunChecked();
    // A value that is not finite has no literal to write.
    if (Run.Fault != TRunFault::None || !std::isfinite(Run.Value))
      return false;
    return TakeText(definitions::ApplyConstant(FExeText, Key, Run.Value));
  } catch (...) {
    return false;
  }
}

// NAME(Index) becomes a load of the cell at base + 8 * round(Index), and
// the base is written into the text as a literal, the last operand of the
// load's bracket: "TCmSYS_Fld_Value(Round(Index)*08+(base))". The base is
// the 32-bit guest address that the host layer gives the array, never the
// host pointer; the tokeniser reads it back from that place, and the
// lowered loads reach only cells of the array it names.
bool TCompileImpl::BindExteriorArray(const std::string &ArrayPName,
                                     PTCmxFloat ArrayPAddress, uint32_t Count) {
  try {
    if (ArrayPName.empty() || ArrayPAddress == nullptr ||
        SpellsInternalName(ArrayPName, ""))
      return false;
    const std::string Saved = FExeText;
    const std::string AddressName =
        std::string(names::ArrayAddressPrefix) + ArrayPName;
    if (!TakeText(definitions::ApplyDefinition(
            FExeText, ArrayPName + "(Index)",
            "TCmSYS_Fld_Value(Round(Index)*08+" + AddressName + ")")))
      return false;
    const uint32_t GuestBase = HostCode->RegisterArray(ArrayPAddress, Count);
    // The table may have moved; fast code built before reads it too.
    uint32_t ArrayCount = 0;
    const THostArrayEntry *Arrays = HostCode->ArrayTable(ArrayCount);
    Fast->Code.SetArrays(Arrays, ArrayCount);
    Fast->Batch.SetArrays(Arrays, ArrayCount);
    if (GuestBase == 0 || !TakeText(definitions::ApplyConstant(
                              FExeText, AddressName, GuestBase))) {
      FExeText = Saved;
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

// Unchecked: every index the text computes is trusted to stay inside the
// caller's array; only the host layer's fixed guest window bounds a read.
bool TCompileImpl::SetExteriorArrayParameter(const std::string &ArrayPName,
                                             PTCmxFloat ArrayPAddress) {
  return BindExteriorArray(ArrayPName, ArrayPAddress, 0);
}

// Checked: a run that computes an index outside 0..Count-1 ends with the
// BadAddress fault instead of reading anything. An empty array is refused.
bool TCompileImpl::SetExteriorArrayParameter(const std::string &ArrayPName,
                                             PTCmxFloat ArrayPAddress,
                                             uint32_t Count) {
  if (Count == 0)
    return false;
  return BindExteriorArray(ArrayPName, ArrayPAddress, Count);
}
