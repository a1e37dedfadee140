// Parameter and constant table: named 8-byte cells that the generated code
// reads by absolute address.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "growable.h"
#include "names/internal_names.h"
#include "object/compile_impl.h"
#include "object/parameter_table.h"
#include "text_util.h"

namespace {
constexpr double Pi = 3.141592653589793;
constexpr double EulerE = 2.718281828459045;

// The look-up key of a name is its upper-case spelling after one leading
// "&" (the table's names all start with one).
std::string_view KeyBody(std::string_view Name) {
  return !Name.empty() && Name[0] == '&' ? Name.substr(1) : Name;
}

// A long text's index holds more buckets than this; the next text starts
// from a small one rather than clearing them all.
constexpr size_t MaxKeptBuckets = 1024;
} // namespace

// FNV-1a over the upper-case key.
size_t TParameterTable::TKeyHash::operator()(std::string_view Body) const {
  uint32_t Hash = 2166136261u;
  for (char c : Body) {
    Hash ^= static_cast<uint8_t>(text::UpperAscii(c));
    Hash *= 16777619u;
  }
  return Hash;
}

bool TParameterTable::TKeyEqual::operator()(std::string_view A,
                                            std::string_view B) const {
  return text::EqualsIgnoringCase(A, B);
}

void TParameterTable::Reset(size_t Length) {
  // Names keep their storage for the next compilation; every field is
  // written again when an entry is registered.
  const auto Used = static_cast<size_t>(std::max<int32_t>(PParameterList, 0));
  for (size_t i = 0; i < std::min(Used, ParameterList.size()); ++i) {
    TParameterList &Entry = ParameterList[i];
    Entry.CName.clear();
    Entry.CAddress = nullptr;
    Entry.CIndex = 0;
    Entry.IsConst = false;
    Entry.IsExterior = false;
  }
  ParameterList.resize(Length);
  // Cells past the ones in use are written before they are read.
  ExeParameter.resize(Length);
  Forget();
}

void TParameterTable::Forget() {
  PParameterList = 0;
  PExeParameter = 0;
  NameIndex.clear();
  if (NameIndex.bucket_count() > MaxKeptBuckets)
    NameIndex.rehash(0);
}

PTCmxFloat TParameterTable::CellAddress(int32_t Index) const {
  const TParameterList &Entry = ParameterList[Index];
  if (Entry.IsExterior)
    return Entry.CAddress;
  return reinterpret_cast<PTCmxFloat>(
      const_cast<uint8_t *>(ExeParameter.data()) + Entry.CIndex);
}

// Growth before every registration: the cells double when fewer than 65
// bytes remain (and every internal entry is re-pointed, since the storage
// may move); the entries double when fewer than two remain.
void TParameterTable::Grow() {
  if (PExeParameter >= static_cast<int32_t>(ExeParameter.size()) - 65) {
    ExeParameter.resize(ExeParameter.size() * 2, 0);
    for (int32_t i = 0; i < PParameterList; ++i) {
      if (!ParameterList[i].IsExterior)
        ParameterList[i].CAddress = reinterpret_cast<PTCmxFloat>(
            ExeParameter.data() + ParameterList[i].CIndex);
    }
  }
  if (PParameterList >= static_cast<int32_t>(ParameterList.size()) - 2)
    ParameterList.resize(ParameterList.size() * 2);
}

int32_t TParameterTable::Find(std::string_view Name) const {
  if (Name.empty())
    return -1;
  const auto Found = NameIndex.find(KeyBody(Name));
  return Found == NameIndex.end() ? -1 : Found->second;
}

TParameterList &TParameterTable::NextEntry() {
  Grow();
  return ParameterList[PParameterList];
}

// The next entry, whose name NextEntry's caller wrote, with its own
// internal cell holding Value.
int32_t TParameterTable::Register(double Value, bool IsConst) {
  const int32_t Index = PParameterList;
  TParameterList &Entry = ParameterList[Index];
  Entry.CIndex = PExeParameter;
  Entry.CAddress =
      reinterpret_cast<PTCmxFloat>(ExeParameter.data() + PExeParameter);
  Entry.IsConst = IsConst;
  Entry.IsExterior = false;
  std::memcpy(ExeParameter.data() + PExeParameter, &Value, sizeof Value);
  PExeParameter += 8;
  PParameterList += 1;
  NameIndex.try_emplace(std::string(KeyBody(Entry.CName)), Index);
  return Index;
}

int32_t TParameterTable::Add(std::string_view Name) {
  if (Name.empty() || ParameterList.empty())
    return -1;
  const std::string_view Body = KeyBody(Name);
  if (NameIndex.find(Body) != NameIndex.end())
    return -1;
  // Presets apply to the name as passed, so only to upper-case spellings.
  double Value = 0.0;
  bool IsConst = false;
  if (Body == "PI") {
    Value = Pi;
    IsConst = true;
  } else if (Body == "TRUE") {
    Value = 1.0;
    IsConst = true;
  } else if (Body == "FALSE") {
    IsConst = true;
  } else if (Body == "E") {
    Value = EulerE;
  }
  std::string &Stored = NextEntry().CName;
  Stored.assign(1, '&');
  for (char c : Body)
    Stored += text::UpperAscii(c);
  return Register(Value, IsConst);
}

int32_t TParameterTable::AddConstant(double Value) {
  if (ParameterList.empty())
    throw std::logic_error("parameter table before SetText");
  std::string &Stored = NextEntry().CName;
  char Digits[16];
  const auto End =
      std::to_chars(Digits, Digits + sizeof Digits, PParameterList).ptr;
  Stored.assign("&TCMSYS_CONST_");
  Stored.append(Digits, End);
  return Register(Value, true);
}

void TParameterTable::AddConstant(std::string &Name, double Value) {
  Name = ParameterList[AddConstant(Value)].CName;
}

// Declared parameters: names separated by commas, blanks around them.
// A name declared twice makes the list malformed, so that the declared
// parameters are always exactly the first table entries.
bool TCompileImpl::ParseParameterList(const std::string &Text) {
  const std::string U = text::UpperAscii(Text);
  const size_t n = U.size();
  FFunctionPlistCount = 0;
  Parameters.Forget();
  auto Malformed = [&] {
    FFunctionPlistCount = 0;
    Parameters.Forget();
    return false;
  };
  size_t p = 0;
  for (;;) {
    while (p < n && text::IsBlank(U[p]))
      ++p;
    if (p >= n)
      return true;
    const size_t Last = text::IdentifierEnd(U, p);
    if (Last == p)
      return Malformed();
    const std::string_view Name = std::string_view(U).substr(p, Last - p);
    // A generated spelling would take the place of the cell the compiler
    // makes under that name (a constant would load the parameter), or name
    // one of its own operations.
    if (names::IsInternalName(Name))
      return Malformed();
    FFunctionPlistCount += 1;
    if (Parameters.Add(Name) < 0)
      return Malformed();
    p = Last;
    while (p < n && text::IsBlank(U[p]))
      ++p;
    if (p >= n)
      return true;
    if (U[p] != ',')
      return Malformed();
    ++p;
  }
}

bool TCompileImpl::SetParameter(const std::string &PName, double dValue) {
  try {
    const int32_t Index = Parameters.Find(PName);
    if (Index < 0)
      return false;
    *Parameters.CellAddress(Index) = dValue;
    return true;
  } catch (...) {
    return false;
  }
}

void TCompileImpl::SetParameter(PTCmxFloat PAddress, double dValue) {
  if (PAddress != nullptr)
    *PAddress = dValue;
}

double TCompileImpl::GetParameterValue(const std::string &PName) const {
  try {
    const int32_t Index = Parameters.Find(PName);
    return Index < 0 ? 0.0 : *Parameters.CellAddress(Index);
  } catch (...) {
    return 0.0;
  }
}

PTCmxFloat TCompileImpl::GetParameterAddress(const std::string &PName) const {
  try {
    const int32_t Index = Parameters.Find(PName);
    return Index < 0 ? nullptr : Parameters.ParameterList[Index].CAddress;
  } catch (...) {
    return nullptr;
  }
}

bool TCompileImpl::IfHaveParameter(const std::string &PName) const {
  try {
    return Parameters.Find(PName) >= 0;
  } catch (...) {
    return false;
  }
}

bool TCompileImpl::IfHaveParameter(double dValue, std::string &CName) const {
  for (int32_t i = 0; i < Parameters.PParameterList; ++i) {
    if (Parameters.ParameterList[i].IsConst &&
        *Parameters.CellAddress(i) == dValue) {
      CName = Parameters.ParameterList[i].CName;
      return true;
    }
  }
  return false;
}

bool TCompileImpl::IfHaveUnDefineParameter() const {
  return GetUserParameterCount() != FFunctionPlistCount;
}

int32_t TCompileImpl::GetParameterCount() const {
  return Parameters.PParameterList;
}

int32_t TCompileImpl::GetUserParameterCount() const {
  int32_t Count = 0;
  for (int32_t i = 0; i < Parameters.PParameterList; ++i)
    Count += Parameters.ParameterList[i].IsConst ? 0 : 1;
  return Count;
}

int32_t TCompileImpl::GetFunctionPlistCount() const {
  return FFunctionPlistCount;
}

void TCompileImpl::GetParameterList(TParameterList *Buffer) const {
  if (Buffer == nullptr)
    return;
  for (int32_t i = 0; i < Parameters.PParameterList; ++i)
    Buffer[i] = Parameters.ParameterList[i];
}

void TCompileImpl::GetUserParameterList(TUserParameter *Buffer) const {
  if (Buffer == nullptr)
    return;
  for (int32_t i = 0; i < Parameters.PParameterList; ++i) {
    if (!Parameters.ParameterList[i].IsConst)
      *Buffer++ = TUserParameter{Parameters.ParameterList[i].CName,
                                 Parameters.ParameterList[i].CAddress};
  }
}

std::vector<TParameterList> TCompileImpl::GetParameterList() const {
  try {
    return {Parameters.ParameterList.begin(),
            Parameters.ParameterList.begin() + Parameters.PParameterList};
  } catch (...) {
    return {};
  }
}

std::vector<TUserParameter> TCompileImpl::GetUserParameterList() const {
  try {
    std::vector<TUserParameter> Result(GetUserParameterCount());
    GetUserParameterList(Result.data());
    return Result;
  } catch (...) {
    return {};
  }
}

// Binds a name to a cell of the caller. The code reads the new address
// after the next patch pass.
bool TCompileImpl::SetExteriorParameter(const std::string &PName,
                                        PTCmxFloat PAddress) {
  try {
    if (PName.empty() || PAddress == nullptr)
      return false;
    // The compiler's own cells (constants, stand-ins) and operations are
    // not the caller's to bind.
    if (names::IsInternalName(KeyBody(PName)))
      return false;
    int32_t Index = Parameters.Find(PName);
    if (Index < 0)
      Index = Parameters.Add(PName);
    if (Index < 0)
      return false;
    Parameters.ParameterList[Index].CAddress = PAddress;
    Parameters.ParameterList[Index].IsExterior = true;
    Parameters.ParameterList[Index].IsConst = false;
    return true;
  } catch (...) {
    return false;
  }
}

bool TCompileImpl::SetExteriorParameter(
    const std::vector<std::string> &PNames,
    const std::vector<PTCmxFloat> &PAddresses) {
  for (size_t i = 0; i < PNames.size(); ++i) {
    if (i >= PAddresses.size() ||
        !SetExteriorParameter(PNames[i], PAddresses[i]))
      return false;
  }
  return true;
}
