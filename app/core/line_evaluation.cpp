#include "core/line_evaluation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "core/result_format.h"
#include "core/settings_keys.h"

namespace {

void ReplaceAll(std::string &Text, const std::string &From, const char *To) {
  for (size_t p = Text.find(From); p != std::string::npos;
       p = Text.find(From, p + 1))
    Text.replace(p, From.size(), To);
}

// A seed of its own for every evaluation: the compiler's clock seed (the
// millisecond of the day) repeats for lines evaluated within the same
// millisecond, and they would draw the same numbers. The count starts at a
// random point for each process; the mix is a bijection of 32-bit values,
// so distinct counts never give one seed, and it scatters consecutive
// counts, whose generators would otherwise start in step.
int32_t NextSeed() {
  static std::atomic<uint32_t> Count{[] {
    uint32_t Start = static_cast<uint32_t>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    try {
      Start ^= std::random_device{}();
    } catch (const std::exception &) {
      // no entropy source: the clock alone
    }
    return Start;
  }()};
  uint32_t Seed = Count.fetch_add(1, std::memory_order_relaxed);
  Seed ^= Seed >> 16;
  Seed *= 0x7FEB352DU;
  Seed ^= Seed >> 15;
  Seed *= 0x846CA68BU;
  Seed ^= Seed >> 16;
  return static_cast<int32_t>(Seed);
}

// True when the text holds "arr" in any case: only then can a word of it
// be the array's name.
bool NamesArr(const std::string &Text) {
  for (size_t i = 0; i + 3 <= Text.size(); ++i)
    if ((Text[i] | 0x20) == 'a' && (Text[i + 1] | 0x20) == 'r' &&
        (Text[i + 2] | 0x20) == 'r')
      return true;
  return false;
}

} // namespace

std::string ReplaceSigns(std::string Line) {
  ReplaceAll(Line, "×", "*");
  ReplaceAll(Line, "÷", "/");
  return Line;
}

int ErrorColumn(const std::string &Line, const std::string &Stored,
                int32_t Offset) {
  if (Offset < 0 || static_cast<size_t>(Offset) >= Stored.size())
    return 0;
  const auto End = static_cast<size_t>(Offset);
  // Walk the line a character at a time beside the stored text: "×" and
  // "÷" stand there as one byte, everything else as the line has it.
  size_t At = 0; // in Stored
  int Column = 1;
  for (size_t i = 0; i < Line.size();) {
    const auto Lead = static_cast<unsigned char>(Line[i]);
    size_t Length = Lead < 0x80 ? 1 : Lead >= 0xF0 ? 4 : Lead >= 0xE0 ? 3 : 2;
    Length = std::min(Length, Line.size() - i);
    std::string_view Piece(Line.data() + i, Length);
    if (Piece == "×")
      Piece = "*";
    else if (Piece == "÷")
      Piece = "/";
    if (Stored.compare(At, Piece.size(), Piece) != 0)
      return 0;
    if (End < At + Piece.size())
      return Column;
    At += Piece.size();
    i += Length;
    ++Column;
  }
  return 0;
}

std::vector<std::string> UnknownNames(const TCompile &Compiler) {
  std::vector<std::string> Names;
  if (!Compiler.IfHaveUnDefineParameter())
    return Names;
  const std::vector<TParameterList> Table = Compiler.GetParameterList();
  // The declared parameters come first in the table.
  const size_t Declared =
      static_cast<size_t>(std::max(Compiler.GetFunctionPlistCount(), 0));
  for (size_t i = Declared; i < Table.size(); ++i) {
    const TParameterList &Entry = Table[i];
    if (Entry.IsConst || Entry.IsExterior || Entry.CName.size() < 2)
      continue;
    const std::string Name = Entry.CName.substr(1);
    if (Name == "E" || Name.starts_with("TCMSYS_"))
      continue;
    Names.push_back(Name);
  }
  return Names;
}

TLineOutcome EvaluateText(const std::string &Line, int Decimals,
                          const std::string &Separator, const TRunner &Runner,
                          TKeptCompiler *Kept, const TUnknownCheck &Refuse) {
  TLineOutcome Outcome;
  if (Line.empty() || Line.front() == ';')
    return Outcome;
  const std::string Text = ReplaceSigns(Line);

  // The array lives until the compiler is gone: the code addresses it.
  std::optional<TKeptCompiler> Own;
  TKeptCompiler &Use = Kept != nullptr ? *Kept : Own.emplace();
  TCompile &Compiler = Use.Compiler;
  Compiler.SetEnabledNote(false);
  Compiler.SetEnabledOptimizeConst(true);
  Compiler.SetEnabledOptimizeDiv(true);
  Compiler.SetEnabledOptimizeStack(true);
  // Binding the array compiles its address on a compiler of its own; a
  // text that cannot name it compiles the same without, in one step with
  // setting the text. (Compile ends with the address patch pass, so the
  // code is ready to run either way.) Every step that changes the code
  // changes the protection of its memory, which a stream of lines feels.
  if (NamesArr(Text)) {
    Compiler.SetText(Text, "", false);
    std::fill(Use.Arr.begin(), Use.Arr.end(), 0.0);
    Compiler.SetExteriorArrayParameter("Arr", Use.Arr.data(), ArrLength);
    Compiler.Compile();
  } else {
    Compiler.SetText(Text, "", true);
  }
  if (Compiler.GetErrorCode() > 0) {
    Outcome.Kind = TLineKind::Error;
    Outcome.ErrorCode = Compiler.GetErrorCode();
    Outcome.ErrorOffset = Compiler.GetErrorOffset();
    Outcome.Stored = Text;
    Outcome.Plain = Compiler.GetErrorPlain();
    Outcome.Text = TCompile::GetErrorGB(Outcome.ErrorCode);
    return Outcome;
  }
  Outcome.Unknown = UnknownNames(Compiler);
  if (Refuse && Refuse(Outcome.Unknown))
    return Outcome;
  Compiler.SetRandomize(NextSeed());

  auto Run = [&]() {
    return Runner ? Runner(Compiler) : Compiler.RunChecked();
  };
  TRunResult Result = Run();
  if (Result.Fault == TRunFault::None && Decimals != 0) {
    const bool Fraction = HasFractionalPart(Result.Value);
    Result = Run();
    if (Result.Fault == TRunFault::None)
      Outcome.Text = Fraction ? FormatFixed(Result.Value, Decimals, Separator)
                              : FormatGeneral(Result.Value, Separator);
  } else if (Result.Fault == TRunFault::None) {
    Outcome.Text = FormatGeneral(Result.Value, Separator);
  }
  if (Result.Fault != TRunFault::None) {
    Outcome.Kind = TLineKind::Fault;
    Outcome.Fault = Result.Fault;
    Outcome.Text.clear();
    return Outcome;
  }
  Outcome.Kind = TLineKind::Value;
  return Outcome;
}

void WriteLineOutcome(const TLineEvaluation &Context, int Line, TLineKind Kind,
                      const std::string &Text) {
  TEditorOperations &Editor = *Context.Editor;
  switch (Kind) {
  case TLineKind::Error:
    Editor.AppendLine(Text);
    break;
  case TLineKind::Value:
    if (Context.SetClipboardText &&
        IsSettingOn(*Context.Settings, KeyToClipboard))
      Context.SetClipboardText(Text);
    Editor.SetLine(Line, Editor.GetLine(Line) + "=" + Text);
    if (IsSettingOn(*Context.Settings, KeyCopyResult))
      Editor.InsertLineAfter(Line, Text);
    break;
  case TLineKind::Skipped:
  case TLineKind::Fault:
    break;
  }
}

TLineOutcome LineEvaluation(const TLineEvaluation &Context) {
  TEditorOperations &Editor = *Context.Editor;
  if (Context.TakeSnapshot)
    Context.TakeSnapshot(Editor);
  const int Line = Editor.CaretLine();
  const TLineOutcome Outcome =
      EvaluateText(Editor.GetLine(Line),
                   ParseDecimals(ReadSetting(*Context.Settings, KeyDecimals)),
                   Context.DecimalSeparator, Context.Runner);
  WriteLineOutcome(Context, Line, Outcome.Kind,
                   Outcome.Kind == TLineKind::Error && Context.EnglishMessages
                       ? Outcome.Plain
                       : Outcome.Text);
  return Outcome;
}
