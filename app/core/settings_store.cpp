/*
 * Holds an INI file in memory as a preamble and an ordered list of sections of lines. Folded-name
 * maps lead from section names to section indices and, within each section, from key names to line
 * indices. Open reads the file with ReadRegularFile and hands the bytes to FromBytes, which
 * decodes each line and feeds ParseLine. ParseLine and Assume both create sections and keys
 * through AddSection and Store. WriteString updates memory and then rewrites the file from ToText
 * with WriteFileAtomically, unless Open met something it could not read.
 */
#include "core/settings_store.h"

#include <algorithm>
#include <system_error>

namespace {

// Names compare without regard to ASCII case: they are looked up folded.
std::string Folded(std::string_view Name) {
  // Only ASCII letters are folded, so "Abc" and "ABC" match, while bytes of other scripts compare
  // as they are.
  std::string Result(Name);
  for (char &c : Result)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return Result;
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
  // The store is emptied first, so a failed or missing read leaves no settings from an earlier
  // file.
  FromText({});
  FLastError.clear();
  TFileRead Read = ReadRegularFile(FPath);
  FReadState = Read.State;
  FReadError = Read.Error;
  // A missing file is not an error: the store starts empty and the first write creates the file.
  if (Read.State == TFileRead::TState::Missing)
    return true;
  if (Read.State != TFileRead::TState::Read) {
    FLastError = "cannot read " + FPath.string();
    return false;
  }
  FromBytes(Read.Bytes);
  return true;
}

bool TSettingsStore::FileExists() const {
  std::error_code Ignored;
  return !FPath.empty() && std::filesystem::exists(FPath, Ignored);
}

void TSettingsStore::FromText(std::string_view Text) {
  FPreamble.clear();
  FSections.clear();
  FSectionIndex.clear();
  FKeptLines.clear();
  TSection *Section = nullptr;
  while (!Text.empty()) {
    // The last line may lack its LF. A CR before the LF stays in the line, and Trim in ParseLine
    // removes it.
    const size_t End = std::min(Text.find('\n'), Text.size());
    ParseLine(Text.substr(0, End), Section);
    Text.remove_prefix(std::min(End + 1, Text.size()));
  }
}

void TSettingsStore::FromBytes(std::string_view Bytes) {
  // A mark of UTF-16, UTF-32 or GB18030 gives the text of the whole file.
  const auto Marked = [Bytes](std::string_view Mark) {
    return Bytes.substr(0, Mark.size()) == Mark;
  };
  // With one of these marks the whole file is decoded at once by DecodeText and parsed by
  // FromText, so no line is kept byte for byte.
  if (Marked("\xFF\xFE") || Marked("\xFE\xFF") ||
      Marked(std::string_view("\0\0\xFE\xFF", 4)) ||
      Marked("\x84\x31\x95\x33")) {
    FromText(DecodeText(Bytes));
    return;
  }
  const bool Utf8Mark = Marked("\xEF\xBB\xBF");
  if (Utf8Mark)
    Bytes.remove_prefix(3);
  std::vector<std::string_view> Lines;
  size_t Utf8Lines = 0, OtherLines = 0;
  while (!Bytes.empty()) {
    const size_t End = std::min(Bytes.find('\n'), Bytes.size());
    std::string_view Line = Bytes.substr(0, End);
    Bytes.remove_prefix(std::min(End + 1, Bytes.size()));
    if (!Line.empty() && Line.back() == '\r')
      Line.remove_suffix(1);
    // Only lines holding a byte of 0x80 or above are counted, so an ASCII line votes for neither
    // encoding.
    if (std::any_of(Line.begin(), Line.end(), [](char c) {
          return static_cast<unsigned char>(c) >= 0x80;
        }))
      ++(IsValidUtf8(Line) ? Utf8Lines : OtherLines);
    Lines.push_back(Line);
  }
  // A file marked UTF-8, or mostly UTF-8: a line that is not is no text.
  const bool Utf8File = Utf8Mark || (Utf8Lines > 0 && Utf8Lines >= OtherLines);
  // FromText({}) only clears the contents. Section then follows the section headers as ParseLine
  // meets them.
  FromText({});
  TSection *Section = nullptr;
  for (size_t i = 0; i < Lines.size(); ++i) {
    const std::string_view Line = Lines[i];
    bool Replaced = false;
    const std::string Text = DecodeLine(Line, &Replaced);
    // A kept line gets only Raw, so ToText writes its bytes back unchanged and any key on it is
    // never read.
    if (Replaced || (Utf8File && !IsValidUtf8(Line))) {
      KeepLine(TLine{{}, {}, std::string(Line)}, Section);
      FKeptLines.push_back(static_cast<int>(i + 1));
      continue;
    }
    ParseLine(Text, Section);
  }
}

void TSettingsStore::KeepLine(TLine Line, TSection *Section) {
  if (Section != nullptr)
    Section->Lines.push_back(std::move(Line));
  else
    FPreamble.push_back(std::move(Line));
}

void TSettingsStore::ParseLine(std::string_view Text, TSection *&Section) {
  const std::string_view Line = Trim(Text);
  // Blank lines are dropped, and ToText writes one blank line before each section header instead.
  if (Line.empty())
    return; // blank lines are written between sections anew
  if (Line.front() == '[') {
    // A header without ']' takes the rest of the line as its name, so "[a" names the section "a".
    const size_t Close = std::min(Line.find(']'), Line.size());
    const std::string_view Name = Trim(Line.substr(1, Close - 1));
    // A repeated header reopens the earlier section, and the lines that follow join it.
    Section = FindSection(Name);
    if (Section == nullptr)
      Section = &AddSection(Name);
    return;
  }
  const size_t Equals = Line.find('=');
  const bool Comment = Line.front() == ';' || Line.front() == '#';
  const std::string_view Key = Equals == std::string_view::npos
                                   ? std::string_view()
                                   : Trim(Line.substr(0, Equals));
  // A line with no '=', an empty key, or no header above it is kept as text in Value with an empty
  // Key. Trim has already removed its leading and trailing blanks.
  if (Comment || Key.empty() || Section == nullptr) {
    // Not a setting: kept where it stands.
    KeepLine(TLine{{}, std::string(Line), {}}, Section);
    return;
  }
  Store(*Section, Key, Trim(Line.substr(Equals + 1)));
}

TSettingsStore::TSection *TSettingsStore::FindSection(std::string_view Name) {
  const auto Found = FSectionIndex.find(Folded(Name));
  return Found == FSectionIndex.end() ? nullptr : &FSections[Found->second];
}

TSettingsStore::TSection &TSettingsStore::AddSection(std::string_view Name) {
  // The index is recorded before the push, so it equals the section's position in FSections.
  FSectionIndex.emplace(Folded(Name), FSections.size());
  FSections.push_back(TSection{std::string(Name), {}, {}});
  return FSections.back();
}

const std::string *TSettingsStore::FindValue(std::string_view Section,
                                             std::string_view Key) const {
  const auto FoundSection = FSectionIndex.find(Folded(Section));
  if (FoundSection == FSectionIndex.end())
    return nullptr;
  const TSection &Found = FSections[FoundSection->second];
  const auto FoundKey = Found.Keys.find(Folded(Key));
  return FoundKey == Found.Keys.end() ? nullptr
                                      : &Found.Lines[FoundKey->second].Value;
}

void TSettingsStore::Store(TSection &Section, std::string_view Key,
                           std::string_view Value) {
  // emplace leaves an existing entry alone, so a repeated key keeps its first line's place and
  // takes the later value. For example, "a=1" followed by "A=2" reads 2 and is written back as
  // "a=2" on the first line.
  const auto [Found, Added] =
      Section.Keys.emplace(Folded(Key), Section.Lines.size());
  if (Added)
    Section.Lines.push_back(TLine{std::string(Key), std::string(Value), {}});
  else
    Section.Lines[Found->second].Value = std::string(Value);
}

void TSettingsStore::Assume(std::string_view Section, std::string_view Key,
                            std::string_view Value) {
  TSection *Found = FindSection(Section);
  Store(Found ? *Found : AddSection(Section), Key, Value);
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
  // Memory is updated before the checks, so readers see the new value even when the file write is
  // refused or fails.
  Assume(Section, Key, Value);
  FLastError.clear();
  if (FPath.empty())
    return true;
  if (IsUnreadable()) {
    // Writing now would replace every setting that could not be read.
    FLastError = "not written: " + FPath.string() + " could not be read";
    return false;
  }
  return WriteFileAtomically(FPath, ToText(), &FLastError);
}

std::string TSettingsStore::ToText() const {
  const auto Written = [](const TLine &Line) {
    // Raw bytes come first. Otherwise a kept text line writes its Value alone, and a setting
    // writes "key=value".
    if (!Line.Raw.empty())
      return Line.Raw + "\n";
    return (Line.Key.empty() ? Line.Value : Line.Key + "=" + Line.Value) + "\n";
  };
  std::string Text;
  for (const TLine &Line : FPreamble)
    Text += Written(Line);
  for (const TSection &Section : FSections) {
    // No blank line comes before the first header when the preamble is empty, so such a file
    // starts with its first header.
    if (!Text.empty())
      Text += '\n';
    Text += "[" + Section.Name + "]\n";
    for (const TLine &Line : Section.Lines)
      Text += Written(Line);
  }
  return Text;
}
