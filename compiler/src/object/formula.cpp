// tallix::Formula, the modern face: each operation is a short sequence of
// classic TCompile calls in the order the classic interface prescribes
// (SetText, bindings, Compile; after Compile a new binding takes a patch
// pass).
#include "tcompile/Formula.h"

#include <limits>
#include <utility>

#include "names/internal_names.h"
#include "text_util.h"

namespace tallix {

namespace {

constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

// Refuses the empty name and one whose first character cannot start an identifier, then checks
// every character, the first included; for example "x1" passes and "1x" fails.
bool IsIdentifier(std::string_view Name) {
  if (Name.empty() || !text::IsIdentifierStart(Name[0]))
    return false;
  for (char c : Name) {
    if (!text::IsIdentifierChar(c))
      return false;
  }
  return true;
}

// A failure found before the compiler ran, with the code's plain text.
CompileResult Failure(Error Code) {
  // Offset -1 because the failure is not tied to a place in the text; the message is the plain
  // text of the code alone.
  return {Code, -1, TCompile::GetErrorPlain(static_cast<int32_t>(Code))};
}

} // namespace

Formula::Formula() = default;
Formula::~Formula() = default;
// The compiled code stays where it is, inside the TCompile on the heap;
// the moved-from Formula is left without one.
Formula::Formula(Formula &&Other) noexcept
    : Object(std::move(Other.Object)), Bindings(std::move(Other.Bindings)),
      DeclaredCells(std::move(Other.DeclaredCells)),
      Compiled(std::exchange(Other.Compiled, false)) {
  // The moved-from containers are cleared outright, so Other holds no bindings and no cell
  // pointers into the engine this Formula now owns.
  Other.Bindings.clear();
  Other.DeclaredCells.clear();
}

Formula &Formula::operator=(Formula &&Other) noexcept {
  if (this != &Other) {
    Object = std::move(Other.Object);
    Bindings = std::move(Other.Bindings);
    DeclaredCells = std::move(Other.DeclaredCells);
    // Other is left uncompiled, so a later Call on it returns NotCompiled instead of touching
    // cells it no longer owns.
    Compiled = std::exchange(Other.Compiled, false);
    Other.Bindings.clear();
    Other.DeclaredCells.clear();
  }
  return *this;
}

TCompile &Formula::Engine() const {
  // The engine is created on first use, even from const members, so every accessor can assume it
  // exists.
  if (!Object)
    Object = std::make_unique<TCompile>();
  return *Object;
}

TCompile &Formula::Classic() {
  return Engine();
}

const TCompile &Formula::Classic() const {
  return Engine();
}

CompileResult Formula::Compile(std::string_view Text,
                               std::initializer_list<std::string_view> Names,
                               const CompileOptions &Options) {
  return Compile(Text, std::span<const std::string_view>(Names), Options);
}

CompileResult Formula::Compile(std::string_view Text,
                               std::span<const std::string_view> Names,
                               const CompileOptions &Options) {
  // Cleared first so that every early return below leaves the Formula uncompiled, and Call and
  // Evaluate refuse until a Compile succeeds.
  Compiled = false;
  DeclaredCells.clear();
  try {
    TCompile &C = Engine();
    C.SetEnabledNote(Options.Comments);
    C.SetEnabledOptimizeConst(Options.FoldConstants);
    C.SetEnabledOptimizeDiv(Options.OptimizeDivision);
    C.SetEnabledOptimizeStack(Options.OptimizeStack);
    C.SetEnabledFastCode(Options.FastCode);
    std::string List;
    for (const std::string_view Name : Names) {
      if (!IsIdentifier(Name))
        return Failure(Error::ParameterList);
      // Names are joined with commas: {"x", "y"} gives "x,y", and no names give an empty list.
      List += List.empty() ? "" : ",";
      List += Name;
    }
    // Compile is not requested here, so the bindings below can be registered between SetText and
    // Compile, in the order the engine expects.
    if (!C.SetText(std::string(Text), List, false))
      return Failure(Error::ParameterList); // a name declared twice
    // Stored bindings are registered again on every compile, because SetText rebuilds the
    // parameter table from scratch.
    for (const auto &[Name, Variable] : Bindings)
      C.SetExteriorParameter(Name, Variable);
    if (!C.Compile()) {
      const int32_t Code = C.GetErrorCode();
      // false without a code: a failure without a recorded reason
      if (Code == 0)
        return Failure(Error::Unknown);
      return {static_cast<Error>(Code), C.GetErrorOffset(), C.GetErrorPlain()};
    }
    Compiled = true;
    // The cells are read only after a successful compile; Call writes its values straight into
    // them.
    FindDeclaredCells();
    return {};
  } catch (...) {
    return Failure(Error::Unknown);
  }
}

// The declared parameters are the first entries of the table; their cells
// move only when a new name is registered.
void Formula::FindDeclaredCells() {
  const TCompile &C = Engine();
  const std::vector<TParameterList> Table = C.GetParameterList();
  const auto Declared = static_cast<size_t>(C.GetFunctionPlistCount());
  DeclaredCells.clear();
  // Only the first GetFunctionPlistCount entries are taken, and never more than the table holds.
  for (size_t i = 0; i < Declared && i < Table.size(); ++i)
    DeclaredCells.push_back(Table[i].CAddress);
}

bool Formula::IsCompiled() const {
  return Compiled;
}

std::vector<IntegralInfo> Formula::Integrals() const {
  return Compiled ? Engine().GetIntegrals() : std::vector<IntegralInfo>{};
}

CallResult Formula::Call(std::initializer_list<double> Values, int TimeoutMs) {
  return Call(std::span<const double>(Values), TimeoutMs);
}

CallResult Formula::Call(std::span<const double> Values, int TimeoutMs) {
  if (!Compiled)
    return {NotANumber, RunFault::NotCompiled};
  // Fewer values than declared parameters are accepted: with three declared, Call({1, 2}) sets the
  // first two, and the third keeps its last value.
  if (Values.size() > DeclaredCells.size())
    return {NotANumber, RunFault::InvalidOperation};
  for (size_t i = 0; i < Values.size(); ++i)
    *DeclaredCells[i] = Values[i];
  const TRunResult Run = Engine().RunChecked(TimeoutMs);
  return {Run.Value, Run.Fault};
}

RunFault Formula::Evaluate(std::span<const std::span<const double>> Inputs,
                           std::span<double> Output) {
  // Each declared parameter needs one input column, and each column must be as long as Output;
  // every mismatch is reported as NotCompiled.
  if (!Compiled || Inputs.size() != DeclaredCells.size())
    return RunFault::NotCompiled;
  try {
    TCompile &C = Engine();
    const std::vector<TParameterList> Table = C.GetParameterList();
    std::vector<std::string> Names;
    std::vector<const double *> Starts;
    for (size_t k = 0; k < Inputs.size(); ++k) {
      if (Inputs[k].size() != Output.size() || k >= Table.size())
        return RunFault::NotCompiled;
      // Columns are matched to table entries by position, so Inputs[k] feeds the k-th declared
      // parameter.
      Names.push_back(Table[k].CName);
      Starts.push_back(Inputs[k].data());
    }
    return C.Evaluate(Names, Starts, Output.data(), Output.size());
  } catch (...) {
    return RunFault::NotCompiled;
  }
}

bool Formula::Bind(std::string_view Name, double *Variable) {
  if (Variable == nullptr || !IsIdentifier(Name))
    return false;
  try {
    // Upper-cased, so "x" and "X" share one binding; the loop points every entry with that key at
    // the new variable.
    const std::string Key = text::UpperAscii(std::string(Name));
    bool Found = false;
    for (auto &[Bound, Cell] : Bindings) {
      if (Bound == Key) {
        Cell = Variable;
        Found = true;
      }
    }
    if (!Found)
      Bindings.emplace_back(Key, Variable);
    // After Compile, a new binding needs a patch pass over the code, and the declared cells are
    // read again because registering a name can move them. The binding stays stored even when the
    // engine refuses it.
    if (Compiled) {
      TCompile &C = Engine();
      if (!C.SetExteriorParameter(Key, Variable))
        return false;
      C.RefreshExeAddressCodeInPointer();
      FindDeclaredCells();
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool Formula::Set(std::string_view Name, double Value) {
  try {
    // The name goes to the engine unchanged; an exception becomes false.
    return Engine().SetParameter(std::string(Name), Value);
  } catch (...) {
    return false;
  }
}

std::optional<double> Formula::Get(std::string_view Name) const {
  try {
    const TCompile &C = Engine();
    const std::string Key(Name);
    // An empty name is refused without asking the engine; an unknown name gives nullopt rather
    // than a value.
    if (Key.empty() || !C.IfHaveParameter(Key))
      return std::nullopt;
    return C.GetParameterValue(Key);
  } catch (...) {
    return std::nullopt;
  }
}

std::vector<std::string> Formula::Parameters() const {
  std::vector<std::string> Names;
  try {
    for (const TUserParameter &Entry : Engine().GetUserParameterList()) {
      std::string Name = Entry.CName;
      // A leading '&' is dropped from the shown name, and the compiler's integral variables are
      // left out of the list.
      if (!Name.empty() && Name[0] == '&')
        Name.erase(0, 1);
      if (!names::IsIntegralVariable(Name))
        Names.push_back(std::move(Name));
    }
  } catch (...) {
  }
  // If the engine throws partway through, the names gathered so far are returned.
  return Names;
}

} // namespace tallix
