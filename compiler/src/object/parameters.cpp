// Parameter and constant table: named 8-byte cells that the generated code
// reads by absolute address.
#include <cmath>
#include <cstring>

#include "object/compile_impl.h"
#include "text_util.h"

namespace {
constexpr double Pi = 3.141592653589793;
constexpr double EulerE = 2.718281828459045;

// The look-up key of a name: upper case with "&" in front.
std::string TableKey(const std::string &Name) {
  std::string Key = text::UpperAscii(Name);
  if (Key.empty() || Key[0] != '&')
    Key.insert(Key.begin(), '&');
  return Key;
}
} // namespace

PTCmxFloat TCompileImpl::CellAddress(int32_t Index) const {
  const TParameterList &Entry = ParameterList[Index];
  if (Entry.IsExterior)
    return Entry.CAddress;
  return reinterpret_cast<PTCmxFloat>(
      const_cast<uint8_t *>(ExeParameter.data()) + Entry.CIndex);
}

// Growth before every registration: the cells double when fewer than 65
// bytes remain (and every internal entry is re-pointed, since the storage
// may move); the entries double when fewer than two remain.
void TCompileImpl::GrowParameterTable() {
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

int32_t TCompileImpl::FindParameterIndex(const std::string &Name) const {
  if (Name.empty())
    return -1;
  auto Found = ParameterIndexByName.find(TableKey(Name));
  return Found == ParameterIndexByName.end() ? -1 : Found->second;
}

int32_t TCompileImpl::FindConstant(const std::string &Name) const {
  const int32_t Index = FindParameterIndex(Name);
  return Index >= 0 && ParameterList[Index].IsConst ? Index : -1;
}

int32_t TCompileImpl::AddParameter(const std::string &Name) {
  if (Name.empty() || ParameterList.empty())
    return -1;
  const std::string Named = Name[0] == '&' ? Name : "&" + Name;
  if (IfHaveParameter(Named))
    return -1;
  GrowParameterTable();
  const int32_t Index = PParameterList;
  TParameterList &Entry = ParameterList[Index];
  Entry.CName = text::UpperAscii(Named);
  Entry.CIndex = PExeParameter;
  Entry.CAddress =
      reinterpret_cast<PTCmxFloat>(ExeParameter.data() + PExeParameter);
  Entry.IsConst = false;
  Entry.IsExterior = false;
  // Presets apply to the name as passed, so only to upper-case spellings.
  double Value = 0.0;
  if (Named == "&PI") {
    Value = Pi;
    Entry.IsConst = true;
  } else if (Named == "&TRUE") {
    Value = 1.0;
    Entry.IsConst = true;
  } else if (Named == "&FALSE") {
    Entry.IsConst = true;
  } else if (Named == "&E") {
    Value = EulerE;
  }
  std::memcpy(ExeParameter.data() + PExeParameter, &Value, sizeof Value);
  ParameterIndexByName.emplace(Entry.CName, Index);
  PExeParameter += 8;
  PParameterList += 1;
  return Index;
}

void TCompileImpl::AddConstant(std::string &Name, double Value) {
  if (ParameterList.empty())
    throw std::logic_error("parameter table before SetText");
  GrowParameterTable();
  const int32_t Index = PParameterList;
  TParameterList &Entry = ParameterList[Index];
  Entry.CName = "&TCMSYS_CONST_" + std::to_string(Index);
  Name = Entry.CName;
  Entry.CIndex = PExeParameter;
  Entry.CAddress =
      reinterpret_cast<PTCmxFloat>(ExeParameter.data() + PExeParameter);
  Entry.IsConst = true;
  Entry.IsExterior = false;
  std::memcpy(ExeParameter.data() + PExeParameter, &Value, sizeof Value);
  ParameterIndexByName.emplace(Entry.CName, Index);
  PExeParameter += 8;
  PParameterList += 1;
}

// Declared parameters: names separated by commas, blanks around them.
// A name declared twice makes the list malformed, so that the declared
// parameters are always exactly the first table entries.
bool TCompileImpl::ParseParameterList(const std::string &Text) {
  const std::string U = text::UpperAscii(Text);
  const size_t n = U.size();
  FFunctionPlistCount = 0;
  PParameterList = 0;
  PExeParameter = 0;
  ParameterIndexByName.clear();
  auto Malformed = [&] {
    FFunctionPlistCount = 0;
    PParameterList = 0;
    PExeParameter = 0;
    ParameterIndexByName.clear();
    return false;
  };
  size_t p = 0;
  for (;;) {
    while (p < n && text::IsBlank(U[p]))
      ++p;
    if (p >= n)
      return true;
    const size_t Last = ScanIdentifier(U, p + 1);
    if (Last == 0)
      return Malformed();
    const std::string Name = U.substr(p, Last - p);
    FFunctionPlistCount += 1;
    if (AddParameter(Name) < 0)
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
    const int32_t Index = FindParameterIndex(PName);
    if (Index < 0)
      return false;
    *CellAddress(Index) = dValue;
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
    const int32_t Index = FindParameterIndex(PName);
    return Index < 0 ? 0.0 : *CellAddress(Index);
  } catch (...) {
    return 0.0;
  }
}

PTCmxFloat TCompileImpl::GetParameterAddress(const std::string &PName) const {
  try {
    const int32_t Index = FindParameterIndex(PName);
    return Index < 0 ? nullptr : ParameterList[Index].CAddress;
  } catch (...) {
    return nullptr;
  }
}

bool TCompileImpl::IfHaveParameter(const std::string &PName) const {
  try {
    return FindParameterIndex(PName) >= 0;
  } catch (...) {
    return false;
  }
}

bool TCompileImpl::IfHaveParameter(double dValue, std::string &CName) const {
  for (int32_t i = 0; i < PParameterList; ++i) {
    if (ParameterList[i].IsConst && *CellAddress(i) == dValue) {
      CName = ParameterList[i].CName;
      return true;
    }
  }
  return false;
}

bool TCompileImpl::IfHaveUnDefineParameter() const {
  return GetUserParameterCount() != FFunctionPlistCount;
}

int32_t TCompileImpl::GetParameterCount() const {
  return PParameterList;
}

int32_t TCompileImpl::GetUserParameterCount() const {
  int32_t Count = 0;
  for (int32_t i = 0; i < PParameterList; ++i)
    Count += ParameterList[i].IsConst ? 0 : 1;
  return Count;
}

int32_t TCompileImpl::GetFunctionPlistCount() const {
  return FFunctionPlistCount;
}

void TCompileImpl::GetParameterList(TParameterList *Buffer) const {
  if (Buffer == nullptr)
    return;
  for (int32_t i = 0; i < PParameterList; ++i)
    Buffer[i] = ParameterList[i];
}

void TCompileImpl::GetUserParameterList(TUserParameter *Buffer) const {
  if (Buffer == nullptr)
    return;
  for (int32_t i = 0; i < PParameterList; ++i) {
    if (!ParameterList[i].IsConst)
      *Buffer++ =
          TUserParameter{ParameterList[i].CName, ParameterList[i].CAddress};
  }
}

std::vector<TParameterList> TCompileImpl::GetParameterList() const {
  try {
    return {ParameterList.begin(), ParameterList.begin() + PParameterList};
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
    int32_t Index = FindParameterIndex(PName);
    if (Index < 0)
      Index = AddParameter(PName);
    if (Index < 0)
      return false;
    ParameterList[Index].CAddress = PAddress;
    ParameterList[Index].IsExterior = true;
    ParameterList[Index].IsConst = false;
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
