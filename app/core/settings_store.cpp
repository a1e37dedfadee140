#include "core/settings_store.h"

#include <algorithm>
#include <system_error>

#include "core/text_codec.h"

namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z')
      x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z')
      y = static_cast<char>(y - 'a' + 'A');
    if (x != y)
      return false;
  }
  return true;
}

std::string_view Trim(std::string_view Text) {
  const auto Blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
  };
  while (!Text.empty() && Blank(Text.front()))
    Text.remove_prefix(1);
  while (!Text.empty() && Blank(Text.back()))
    Text.remove_suffix(1);
  return Text;
}

} // namespace

bool TSettingsStore::Open(std::filesystem::path Path) {
  FPath = std::move(Path);
  FSections.clear();
  FLastError.clear();
  std::error_code Ignored;
  if (!std::filesystem::exists(FPath, Ignored))
    return true;
  std::string Bytes;
  if (!ReadFileBytes(FPath, Bytes)) {
    FLastError = "cannot read " + FPath.string();
    return false;
  }
  FromText(DecodeText(Bytes));
  return true;
}

bool TSettingsStore::FileExists() const {
  std::error_code Ignored;
  return !FPath.empty() && std::filesystem::exists(FPath, Ignored);
}

void TSettingsStore::FromText(std::string_view Text) {
  FSections.clear();
  std::string Section;
  bool InSection = false;
  while (!Text.empty()) {
    const size_t End = std::min(Text.find('\n'), Text.size());
    const std::string_view Line = Trim(Text.substr(0, End));
    Text.remove_prefix(std::min(End + 1, Text.size()));
    if (Line.empty() || Line.front() == ';' || Line.front() == '#')
      continue;
    if (Line.front() == '[') {
      const size_t Close = std::min(Line.find(']'), Line.size());
      Section = std::string(Trim(Line.substr(1, Close - 1)));
      InSection = true;
      if (FindSection(Section) == FSections.size())
        FSections.push_back(TSection{Section, {}});
      continue;
    }
    const size_t Equals = Line.find('=');
    if (!InSection || Equals == std::string_view::npos)
      continue; // a line outside any section, or without "=": not ours
    Store(Section, Trim(Line.substr(0, Equals)), Trim(Line.substr(Equals + 1)));
  }
}

size_t TSettingsStore::FindSection(std::string_view Name) const {
  size_t i = 0;
  while (i < FSections.size() && !SameName(FSections[i].Name, Name))
    ++i;
  return i;
}

const std::string *TSettingsStore::FindValue(std::string_view Section,
                                             std::string_view Key) const {
  const size_t Index = FindSection(Section);
  if (Index == FSections.size())
    return nullptr;
  for (const auto &Entry : FSections[Index].Entries)
    if (SameName(Entry.first, Key))
      return &Entry.second;
  return nullptr;
}

std::string *TSettingsStore::FindValue(std::string_view Section,
                                       std::string_view Key) {
  return const_cast<std::string *>(
      static_cast<const TSettingsStore *>(this)->FindValue(Section, Key));
}

void TSettingsStore::Store(std::string_view Section, std::string_view Key,
                           std::string_view Value) {
  if (std::string *Found = FindValue(Section, Key)) {
    *Found = std::string(Value);
    return;
  }
  size_t Index = FindSection(Section);
  if (Index == FSections.size())
    FSections.push_back(TSection{std::string(Section), {}});
  FSections[Index].Entries.emplace_back(std::string(Key), std::string(Value));
}

std::string TSettingsStore::ReadString(std::string_view Section,
                                       std::string_view Key) const {
  const std::string *Found = FindValue(Section, Key);
  return Found ? *Found : std::string();
}

bool TSettingsStore::HasKey(std::string_view Section,
                            std::string_view Key) const {
  return FindValue(Section, Key) != nullptr;
}

bool TSettingsStore::WriteString(std::string_view Section, std::string_view Key,
                                 std::string_view Value) {
  Store(Section, Key, Value);
  FLastError.clear();
  if (FPath.empty())
    return true;
  return WriteFileAtomically(FPath, ToText(), &FLastError);
}

std::string TSettingsStore::ToText() const {
  std::string Text;
  for (const TSection &Section : FSections) {
    if (!Text.empty())
      Text += '\n';
    Text += "[" + Section.Name + "]\n";
    for (const auto &Entry : Section.Entries)
      Text += Entry.first + "=" + Entry.second + "\n";
  }
  return Text;
}
