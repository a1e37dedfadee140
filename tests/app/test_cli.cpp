// The command line of `tallix`, run as the program it is: every row gives
// the arguments and standard input, and the exact standard output,
// standard error and exit status. The fixture files are in fixtures/;
// the program runs there, so diagnostics name them without a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <iterator>
#include <poll.h>
#include <random>
#include <set>
#include <signal.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "cli/data_folder.h"
#include "cli/headless.h"
#include "cli/line_reader.h"
#include "core/line_evaluation.h"
#include "core/text_codec.h"

namespace {

using namespace std::string_literals;

struct TRun {
  std::string Out;
  std::string Err;
  int Status = -1; // the exit status; -1 when a signal ended the program
};

std::string ReadWhole(const std::string &Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In),
                     std::istreambuf_iterator<char>());
}

class TTempFile {
public:
  TTempFile() {
    char Name[] = "/tmp/tallix-cli-XXXXXX";
    const int Fd = mkstemp(Name);
    if (Fd >= 0)
      close(Fd);
    Path = Name;
  }
  ~TTempFile() { unlink(Path.c_str()); }
  void Write(const std::string &Bytes) const {
    std::ofstream(Path, std::ios::binary) << Bytes;
  }
  std::string Path;
};

// Environment variables for the program: an empty value unsets one.
using TEnvironment = std::vector<std::pair<std::string, std::string>>;

// Runs tallix in the fixture folder with Input on standard input;
// standard output goes to OutPath when one is given.
TRun RunTallix(const std::vector<std::string> &Arguments,
               const std::string &Input = {}, const std::string &OutPath = {},
               const TEnvironment &Environment = {}) {
  TTempFile In, Out, Err;
  In.Write(Input);
  const std::string &OutFile = OutPath.empty() ? Out.Path : OutPath;
  const pid_t Child = fork();
  if (Child == 0) {
    if (chdir(TALLIX_FIXTURES) != 0)
      _exit(127);
    const int InFd = open(In.Path.c_str(), O_RDONLY);
    const int OutFd = open(OutFile.c_str(), O_WRONLY | O_TRUNC);
    const int ErrFd = open(Err.Path.c_str(), O_WRONLY | O_TRUNC);
    if (InFd < 0 || OutFd < 0 || ErrFd < 0)
      _exit(127);
    dup2(InFd, 0);
    dup2(OutFd, 1);
    dup2(ErrFd, 2);
    setenv("LC_ALL", "C", 1); // system messages in English
    for (const auto &[Name, Value] : Environment) {
      if (Value.empty())
        unsetenv(Name.c_str());
      else
        setenv(Name.c_str(), Value.c_str(), 1);
    }
    std::vector<char *> Argv{const_cast<char *>(TALLIX_EXECUTABLE)};
    for (const std::string &Argument : Arguments)
      Argv.push_back(const_cast<char *>(Argument.c_str()));
    Argv.push_back(nullptr);
    execv(TALLIX_EXECUTABLE, Argv.data());
    _exit(127);
  }
  TRun Run;
  int Status = 0;
  if (Child > 0 && waitpid(Child, &Status, 0) == Child && WIFEXITED(Status))
    Run.Status = WEXITSTATUS(Status);
  if (OutPath.empty())
    Run.Out = ReadWhole(Out.Path);
  Run.Err = ReadWhole(Err.Path);
  return Run;
}

struct TCliCase {
  const char *Name;
  std::vector<std::string> Arguments;
  std::string Input;
  std::string Out;
  std::string Err;
  int Status;
};

std::ostream &operator<<(std::ostream &Stream, const TCliCase &Case) {
  return Stream << Case.Name;
}

const std::string Lines = "lines.txt";
const std::string Usage = "\nTry 'tallix --help' for more information.\n";

const TCliCase CliCases[] = {
    {"ValuesNotesErrorsAndFaults",
     {"--chinese", "-f", Lines},
     "",
     "; household sums\n1+2=3\n10/4=2.5\n1/3=0.333333333333333\n\n"
     "2×3÷4=1.5\n1+\nSQRT(-1)\n0/x\n1/0\nArr(5000+x)\n   =0\nX+1=1\n"
     "1+2=3=1\nrnd(1)<2=1\n",
     "lines.txt:7: error 7: 语法发生错误!\n"
     "lines.txt:8: error 10: 函数编译错误(或超出定义域)!\n"
     "lines.txt:9: fault: 无效运算\n"
     "lines.txt:9: warning: x 未定义，按 0 计算\n"
     "lines.txt:10: error 10: 函数编译错误(或超出定义域)!\n"
     "lines.txt:11: fault: 数组下标越界\n"
     "lines.txt:11: warning: x 未定义，按 0 计算\n"
     "lines.txt:13: warning: X 未定义，按 0 计算\n",
     1},
    {"TwoDecimalsOnlyForFractions",
     {"--chinese", "-f", Lines, "--decimals", "2"},
     "",
     "; household sums\n1+2=3\n10/4=2.50\n1/3=0.33\n\n"
     "2×3÷4=1.50\n1+\nSQRT(-1)\n0/x\n1/0\nArr(5000+x)\n   =0\nX+1=1\n"
     "1+2=3=1\nrnd(1)<2=1\n",
     "lines.txt:7: error 7: 语法发生错误!\n"
     "lines.txt:8: error 10: 函数编译错误(或超出定义域)!\n"
     "lines.txt:9: fault: 无效运算\n"
     "lines.txt:9: warning: x 未定义，按 0 计算\n"
     "lines.txt:10: error 10: 函数编译错误(或超出定义域)!\n"
     "lines.txt:11: fault: 数组下标越界\n"
     "lines.txt:11: warning: x 未定义，按 0 计算\n"
     "lines.txt:13: warning: X 未定义，按 0 计算\n",
     1},
    {"SignsCopyResultAndEnglish",
     {"-d", "9", "-s", "-c", "--english", "-f", Lines},
     "",
     "; household sums\n1+2=3\n3\n10÷4=2.500000000\n2.500000000\n"
     "1÷3=0.333333333\n0.333333333\n\n2×3÷4=1.500000000\n1.500000000\n"
     "1+\nSQRT(-1)\n0÷x\n1÷0\nArr(5000+x)\n   =0\n0\nX+1=1\n1\n"
     "1+2=3=1\n1\nrnd(1)<2=1\n1\n",
     "lines.txt:7: error 7: "
     "Syntax error: an operand or operator is missing or out of place\n"
     "lines.txt:8: error 10: Square root of a negative number\n"
     "lines.txt:9: fault: invalid operation\n"
     "lines.txt:9: warning: x is not defined, counted as 0\n"
     "lines.txt:10: error 10: Division by zero\n"
     "lines.txt:11: fault: array index out of range\n"
     "lines.txt:11: warning: x is not defined, counted as 0\n"
     "lines.txt:13: warning: X is not defined, counted as 0\n",
     1},
    {"Gb18030WithoutMark",
     {"-f", "gb18030.txt"},
     "",
     ";乘除号：×÷\n2×3=6\n1÷4=0.25\n",
     "",
     0},
    {"Utf16WithMarkAndCrLf",
     {"-f", "utf16le.txt"},
     "",
     ";注释\n1+1=2\n\n2÷8=0.25\n",
     "",
     0},
    {"NulAndUndecodableBytes",
     {"--chinese", "-f", "bad_bytes.txt"},
     "",
     "1+1=2\n2\0003\n;a\000b\n4\uFFFD5\n6*7=42\n"s,
     "bad_bytes.txt:2:2: error 15: 语法错误,有不识别的字符!\n"
     "bad_bytes.txt:4: bytes that are not text in any known encoding were "
     "read as U+FFFD\n"
     "bad_bytes.txt:4: error 15: 语法错误,有不识别的字符!\n",
     1},
    {"StandardInputWithEveryLineBreak",
     {"--english", "-f", "-"},
     "1+1\r\n;x\r2*3\n1+\n",
     "1+1=2\n;x\n2*3=6\n1+\n",
     "<stdin>:4: error 7: "
     "Syntax error: an operand or operator is missing or out of place\n",
     1},
    {"CompileErrorsWithTheirColumn",
     {"--english", "-f", "-"},
     "2×(3+4\n面积#2\nx÷2 #\n1+\n(1 ;注释\n",
     "2×(3+4\n面积#2\nx÷2 #\n1+\n(1 ;注释\n",
     "<stdin>:1:3: error 8: Missing ')'\n"
     "<stdin>:2:3: error 15: Unknown character '#'\n"
     "<stdin>:3:5: error 15: Unknown character '#'\n"
     "<stdin>:4: error 7: "
     "Syntax error: an operand or operator is missing or out of place\n"
     "<stdin>:5:1: error 8: Missing ')'\n",
     1},
    {"CompileErrorsThroughDefinitions",
     {"--english", "-f", "-"},
     "rent := 750\nmonths := 12\nsq(x) := x*x\nrent×(months+2\n"
     "sq(rent) # 2\n",
     "rent := 750\nmonths := 12\nsq(x) := x*x\nrent×(months+2\n"
     "sq(rent) # 2\n",
     "<stdin>:4:6: error 8: Missing ')'\n"
     "<stdin>:5:10: error 15: Unknown character '#'\n",
     1},
    {"ExpressionsAndFilesInTheirOrder",
     {"-e", "1+1", "-f", "utf16le.txt", "-e", "1+", "--english", "-e", "", "-e",
      "2*2\n;n"},
     "",
     "1+1=2\n;注释\n1+1=2\n\n2÷8=0.25\n1+\n\n2*2=4\n;n\n",
     "-e:2: error 7: "
     "Syntax error: an operand or operator is missing or out of place\n",
     1},
    {"PageDefinitionsAndAns",
     {"--english", "-f", "-"},
     "r := 2.5\narea(x) := PI*x^2\narea(r)\nans*2\nr := 3\narea(r)+zz\n"
     "sin(x) := x\nf(n) := n*f(n-1)\narea(r, 1)\nb := arctanh(1)\nb+ans\n",
     "r := 2.5\narea(x) := PI*x^2\narea(r)=19.6349540849362\n"
     "ans*2=39.2699081698724\nr := 3\narea(r)+zz=28.2743338823081\n"
     "sin(x) := x\nf(n) := n*f(n-1)\narea(r, 1)\nb := arctanh(1)\n"
     "b+ans=28.2743338823081\n",
     "<stdin>:6: warning: zz is not defined, counted as 0\n"
     "<stdin>:7: error in definition: sin is a built-in name and cannot be "
     "redefined\n"
     "<stdin>:8: error in definition: The definition of f refers to itself\n"
     "<stdin>:9: error in the definitions used: area is used with the wrong "
     "number of operands or without brackets\n"
     "<stdin>:10: error in definition: The value of b is not finite\n"
     "<stdin>:11: warning: b is not defined, counted as 0\n"
     "<stdin>:11: warning: the definition at <stdin>:10 is ignored: The value "
     "of b is not finite\n",
     1},
    {"PageAcrossExpressionsAndFiles",
     {"-s", "-d", "2", "-e", "k := 2*1.25", "-f", "-", "-e", "ans/k"},
     "k*3\n",
     "k := 2×1.25\nk×3=7.50\nans÷k=3\n",
     "",
     0},
    {"PageMessagesInChinese",
     {"--chinese", "-e", "n := n+1", "-e", "n*2"},
     "",
     "n := n+1\nn*2=0\n",
     "-e:1: error in definition: n 的定义引用了它自身\n"
     "-e:2: warning: n 未定义，按 0 计算\n"
     "-e:2: warning: the definition at -e:1 is ignored: n "
     "的定义引用了它自身\n",
     1},
    {"TimeLimitStopsARunawayIntegral",
     {"--english", "-t", "0.2", "-e", "FF(0,1,X,1e9,FF(0,1,Y,1e9,X*Y))", "-e",
      "1+1"},
     "",
     "FF(0,1,X,1e9,FF(0,1,Y,1e9,X*Y))\n1+1=2\n",
     "-e:1: fault: stopped after the time limit of 0.2 s\n",
     1},
    {"MissingFileDoesNotStopTheRest",
     {"-f", "missing.txt", "-e", "1+1"},
     "",
     "1+1=2\n",
     "tallix: cannot read 'missing.txt': No such file or directory\n",
     2},
    {"DecimalsOutOfRange",
     {"-d", "10", "-e", "1"},
     "",
     "",
     "tallix: --decimals takes a whole number from 0 to 9, not '10'" + Usage,
     2},
    {"NegativeTimeout",
     {"-t", "-1", "-e", "1"},
     "",
     "",
     "tallix: --timeout takes a number of seconds, 0 or more, not '-1'" + Usage,
     2},
    {"UnknownOption", {"-q"}, "", "", "tallix: Unknown option 'q'." + Usage, 2},
    {"MissingValue",
     {"-e"},
     "",
     "",
     "tallix: Missing value after '-e'." + Usage,
     2},
    {"ExpressionWithoutOption", {"1+2"}, "", "1+2=3\n", "", 0},
    {"ArgumentsAmongOptionsInTheirOrder",
     {"2*3", "-e", "1+", "-sd2", "1/3", "--english", "-fgb18030.txt",
      "--expression=4", "--", "-1/4", "-e"},
     "",
     "2×3=6\n1+\n1÷3=0.33\n;乘除号：×÷\n2×3=6\n1÷4=0.25\n4=4\n-1÷4=-0.25\n"
     "-e=-2.72\n",
     "-e:2: error 7: "
     "Syntax error: an operand or operator is missing or out of place\n",
     1},
    {"FileNameAsExpression",
     {"--chinese", Lines},
     "",
     "lines.txt\n",
     "-e:1: error 13: 编译读取常数数字时发生错误!\n"
     "tallix: 'lines.txt' was evaluated as an expression; to evaluate the "
     "lines of the file, give -f lines.txt\n",
     1},
    {"ExpressionTakenForOptions",
     {"-5*3"},
     "",
     "",
     "tallix: Unknown options: 5, *, 3. (an expression that begins with "
     "\"-\" goes after \"--\" or with -e)" +
         Usage,
     2},
    {"NothingToEvaluate",
     {"--english", "-c"},
     "",
     "",
     "tallix: nothing to evaluate: give EXPR, -e EXPR or -f FILE" + Usage,
     2},
    {"AnsComesOnlyFromALineThatEvaluated",
     {"--english", "-f", "-"},
     "7\n1+=2\nans\nsqrt(zz-1)=5\nans\n",
     "7=7\n1+=2\nans=7\nsqrt(zz-1)=5\nans=7\n",
     "<stdin>:2: error 7: "
     "Syntax error: an operand or operator is missing or out of place\n"
     "<stdin>:4: fault: invalid operation\n"
     "<stdin>:4: warning: zz is not defined, counted as 0\n",
     1},
    {"AnUnknownNameIsWarnedAboutAndCountsAsZero",
     {"--english", "-e", "rent := 1000", "-e", "rnet*12", "-e", "rent*12"},
     "",
     "rent := 1000\nrnet*12=0\nrent*12=12000\n",
     "-e:2: warning: rnet is not defined, counted as 0\n",
     0},
    {"StrictRefusesUnknownNames",
     {"--english", "--strict", "-f", "-"},
     "rent := 1000\nrnet*12\nr := qq+1\nans+rent+E*0\n1/rnet\nr*2\n",
     "rent := 1000\nrnet*12\nr := qq+1\nans+rent+E*0=1000\n1/rnet\nr*2\n",
     "<stdin>:2: error: rnet is not defined\n"
     "<stdin>:3: error in definition: qq is not defined\n"
     "<stdin>:5: error: rnet is not defined\n"
     "<stdin>:6: error: r is not defined\n"
     "<stdin>:6: warning: the definition at <stdin>:3 is ignored: qq is not "
     "defined\n",
     1},
    {"StrictInChinese",
     {"--chinese", "-u", "-e", "a+b"},
     "",
     "a+b\n",
     "-e:1: error: a、b 未定义\n",
     1},
    {"ALineOfNulsIsAnUnknownCharacter",
     {"--english", "-f", "-"},
     "\0\0\0\n5\0\n"s,
     "\0\0\0\n5\0\n"s,
     "<stdin>:1:1: error 15: Unknown character (byte 0x00)\n"
     "<stdin>:2:2: error 15: Unknown character (byte 0x00)\n",
     1},
    {"DesktopTakesNoOtherOption",
     {"--desktop", "-e", "1"},
     "",
     "",
     "tallix: --desktop opens the window and takes no other option" + Usage,
     2},
    {"DesktopTakesNoExpression",
     {"--desktop", "1"},
     "",
     "",
     "tallix: --desktop opens the window and takes no other option" + Usage,
     2},
};

class CommandLine : public testing::TestWithParam<TCliCase> {};

TEST_P(CommandLine, PrintsAndExitsAsExpected) {
  const TCliCase &Case = GetParam();
  const TRun Run = RunTallix(Case.Arguments, Case.Input);
  EXPECT_EQ(Run.Out, Case.Out);
  EXPECT_EQ(Run.Err, Case.Err);
  EXPECT_EQ(Run.Status, Case.Status);
}

INSTANTIATE_TEST_SUITE_P(Table, CommandLine, testing::ValuesIn(CliCases),
                         [](const auto &Info) { return Info.param.Name; });

TEST(CommandLine, HelpAndVersionNameTheProgram) {
  const TRun Help = RunTallix({"--help"});
  EXPECT_EQ(Help.Status, 0);
  EXPECT_EQ(Help.Out.rfind("Usage: tallix [options] [EXPR...]\n", 0), 0u)
      << Help.Out;
  const TRun Version = RunTallix({"-v"});
  EXPECT_EQ(Version.Status, 0);
  EXPECT_EQ(Version.Out.rfind("tallix 4.76 ", 0), 0u) << Version.Out;
}

TEST(CommandLine, FullOutputIsAFailure) {
  const TRun Run = RunTallix({"-e", "1+1"}, "", "/dev/full");
  EXPECT_EQ(Run.Status, 2);
  EXPECT_EQ(Run.Err, "tallix: cannot write standard output\n");
}

// With decimals a line runs twice; the limit is for both runs together.
// The limit is half as long again as one run (the program's start taken
// off), so that each run alone fits; a machine whose speed changes between
// the measurement and the run gets two more tries.
TEST(CommandLine, TimeLimitCoversBothRunsOfADecimalsLine) {
  const std::string Sum = "FF(0,1,X,4e7,X)";
  auto Seconds = [](const std::vector<std::string> &Arguments) {
    const auto Start = std::chrono::steady_clock::now();
    const TRun Run = RunTallix(Arguments);
    EXPECT_EQ(Run.Status, 0) << Run.Err;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                         Start)
        .count();
  };
  TRun Twice;
  for (int Try = 0; Try < 3; ++Try) {
    const double OneRun =
        Seconds({"-t", "0", "-e", Sum}) - Seconds({"-t", "0", "-e", "1"});
    const std::string Limit = std::to_string(std::max(OneRun, 0.01) * 1.5);
    Twice = RunTallix({"--english", "-d", "2", "-t", Limit, "-e", Sum});
    if (Twice.Status != 0)
      break;
  }
  EXPECT_EQ(Twice.Out, Sum + "\n");
  EXPECT_EQ(Twice.Err.rfind("-e:1: fault: stopped after the time limit", 0), 0u)
      << Twice.Err;
  EXPECT_EQ(Twice.Status, 1);
}

// A termination signal during a long line: every line computed before it
// is in the output file, the stopped line is left out, and the program
// ends by the signal. The file fills before the long line starts.
TEST(CommandLine, ASignalDuringALongLineKeepsWhatWasComputed) {
  const std::string Long = "FF(0,1,x,1e9,FF(0,1,y,1e9,x*y))";
  std::string Lines, Expected;
  for (int i = 1; i <= 1000; ++i) {
    Lines += std::to_string(i) + "*2\n";
    Expected += std::to_string(i) + "*2=" + std::to_string(i * 2) + "\n";
  }
  TTempFile Script;
  Script.Write(Lines + Long + "\n5\n");
  const struct {
    const char *Name;
    int Signal;
    std::vector<std::string> Arguments;
    std::string Out;
  } Cases[] = {
      {"SIGINT", SIGINT, {"-t", "0", "-f", Script.Path}, Expected},
      {"SIGTERM", SIGTERM, {"-t", "0", "-f", Script.Path}, Expected},
      {"SIGHUP", SIGHUP, {"-t", "0", "-f", Script.Path}, Expected},
      {"-e", SIGTERM, {"-t", "0", "-e", "1", "-e", Long, "-e", "2"}, "1=1\n"},
  };
  for (const auto &Case : Cases) {
    TTempFile Out, Err;
    const pid_t Child = fork();
    if (Child == 0) {
      const int OutFd = open(Out.Path.c_str(), O_WRONLY | O_TRUNC);
      const int ErrFd = open(Err.Path.c_str(), O_WRONLY | O_TRUNC);
      if (OutFd < 0 || ErrFd < 0)
        _exit(127);
      dup2(OutFd, 1);
      dup2(ErrFd, 2);
      std::vector<char *> Argv{const_cast<char *>(TALLIX_EXECUTABLE)};
      for (const std::string &Argument : Case.Arguments)
        Argv.push_back(const_cast<char *>(Argument.c_str()));
      Argv.push_back(nullptr);
      execv(TALLIX_EXECUTABLE, Argv.data());
      _exit(127);
    }
    ASSERT_GT(Child, 0);
    // The long line runs for minutes; the lines before it arrive first.
    std::string Written;
    for (int Wait = 0; Wait < 600 && Written != Case.Out; ++Wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      Written = ReadWhole(Out.Path);
    }
    EXPECT_EQ(Written, Case.Out) << Case.Name;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(Child, Case.Signal);
    int Status = 0;
    ASSERT_EQ(waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFSIGNALED(Status) && WTERMSIG(Status) == Case.Signal)
        << Case.Name << ": " << Status;
    EXPECT_EQ(ReadWhole(Out.Path), Case.Out) << Case.Name;
    EXPECT_EQ(ReadWhole(Err.Path), "") << Case.Name;
  }
}

// The window started from the desktop menu runs in the data folder, which
// is created when missing.
TEST(DataFolder, FollowsAnAbsoluteXdgDataHomeElseHome) {
  const std::filesystem::path Before = std::filesystem::current_path();
  const std::filesystem::path Root =
      std::filesystem::temp_directory_path() /
      ("tallix-data-" + std::to_string(getpid()));
  const std::filesystem::path Home = Root / "home";
  const std::string Data = (Root / "data").string();
  const char *SavedHome = std::getenv("HOME");
  const std::string OldHome = SavedHome ? SavedHome : "";
  const struct {
    const char *DataHome; // nullptr: not set
    std::filesystem::path Expected;
  } Cases[] = {
      {Data.c_str(), Root / "data" / "tallix"},
      {"relative/data", Home / ".local/share/tallix"},
      {nullptr, Home / ".local/share/tallix"},
  };
  setenv("HOME", Home.c_str(), 1);
  for (const auto &Case : Cases) {
    if (Case.DataHome)
      setenv("XDG_DATA_HOME", Case.DataHome, 1);
    else
      unsetenv("XDG_DATA_HOME");
    std::string Error;
    EXPECT_TRUE(EnterDataFolder(Error)) << Error;
    EXPECT_EQ(std::filesystem::current_path(), Case.Expected);
  }
  std::filesystem::current_path(Before);
  std::filesystem::remove_all(Root);
  setenv("HOME", OldHome.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
}

// A line of a file without a byte-order mark as the command line reads
// it: valid UTF-8 as it is, anything else as GB18030 (which the GB18030
// mark selects here).
std::string DecodeLine(const std::string &Bytes) {
  return IsValidUtf8(Bytes) ? Bytes : DecodeText("\x84\x31\x95\x33" + Bytes);
}

// Every line of a hostile file ends as a value, an unchanged note or
// empty line, or an unchanged line with a diagnostic of its own number.
void ExpectEveryLineAccountedFor(const std::string &Path,
                                 const std::string &Bytes, const TRun &Run) {
  ASSERT_NE(Run.Status, -1) << "ended by a signal";
  std::vector<std::string> In = SplitLines(Bytes, false);
  for (std::string &Line : In)
    Line = DecodeLine(Line);
  std::vector<std::string> Out;
  for (size_t Start = 0, End; Start < Run.Out.size(); Start = End + 1) {
    End = Run.Out.find('\n', Start);
    ASSERT_NE(End, std::string::npos) << "output not ended by a line break";
    Out.push_back(Run.Out.substr(Start, End - Start));
  }
  ASSERT_EQ(Out.size(), In.size());
  for (size_t i = 0; i < In.size(); ++i) {
    if (Out[i].size() > In[i].size() && Out[i].rfind(In[i] + "=", 0) == 0)
      continue;
    ASSERT_EQ(Out[i], In[i]) << "line " << i + 1;
    if (In[i].empty() || In[i][0] == ';')
      continue;
    // FILE:LINE: or, for a compile error with a known place,
    // FILE:LINE:COLUMN:
    const std::string Where = "\n" + Path + ":" + std::to_string(i + 1) + ":";
    bool Found = false;
    for (size_t At = Run.Err.find(Where); At != std::string::npos && !Found;
         At = Run.Err.find(Where, At + 1)) {
      size_t p = At + Where.size();
      const size_t Digits = p;
      while (p < Run.Err.size() && std::isdigit(Run.Err[p]))
        ++p;
      const std::string_view Rest = std::string_view(Run.Err).substr(p);
      Found = Digits == p
                  ? Rest.starts_with(" error ") || Rest.starts_with(" fault: ")
                  : Rest.starts_with(": error ");
    }
    EXPECT_TRUE(Found) << "no diagnostic for line " << i + 1;
  }
}

TEST(CommandLine, MegabyteLinesEndAsErrorsOrNotes) {
  TTempFile File;
  std::string Sum;
  while (Sum.size() < 1'100'000)
    Sum += "1+";
  Sum += "1";
  const std::string Bytes =
      Sum + "\n;" + std::string(1'100'000, 'x') + "\n2+2\n";
  File.Write(Bytes);
  const TRun Run = RunTallix({"--english", "-f", File.Path});
  EXPECT_EQ(Run.Status, 1);
  EXPECT_EQ(Run.Out.size(), Bytes.size() + 2); // "=4"
  EXPECT_EQ(Run.Err.rfind(File.Path + ":1: error 3: ", 0), 0u) << Run.Err;
}

TEST(CommandLine, BinaryGarbageEndsLineByLine) {
  std::mt19937 Random(20261215);
  std::string Bytes(200'000, '\0');
  for (char &Byte : Bytes)
    Byte = static_cast<char>(Random() & 0xFF);
  TTempFile File;
  File.Write(Bytes);
  // A leading line break lets the search for "\n" + Where find line 1 too.
  TRun Run = RunTallix({"-t", "1", "-f", File.Path});
  Run.Err.insert(0, "\n");
  EXPECT_EQ(Run.Status, 1);
  ExpectEveryLineAccountedFor(File.Path, Bytes, Run);
}

// tallix on pipes, for input that a file cannot give: an answer awaited
// before the next line is written, or more input than memory should hold.
// Standard output is read while standard input is written, so that
// neither side waits for the other; only its last bytes are kept.
class TPipedTallix {
public:
  explicit TPipedTallix(const std::vector<std::string> &Arguments) {
    int In[2], Out[2];
    if (pipe(In) != 0 || pipe(Out) != 0)
      return;
    Child = fork();
    if (Child == 0) {
      const int ErrFd = open(Err.Path.c_str(), O_WRONLY | O_TRUNC);
      if (ErrFd < 0 || chdir(TALLIX_FIXTURES) != 0)
        _exit(127);
      dup2(In[0], 0);
      dup2(Out[1], 1);
      dup2(ErrFd, 2);
      for (const int Fd : {In[0], In[1], Out[0], Out[1], ErrFd})
        close(Fd);
      setenv("LC_ALL", "C", 1);
      // A sanitizer build keeps freed memory in quarantine; what counts
      // here is the memory the program holds.
      const char *Sanitizer = std::getenv("ASAN_OPTIONS");
      setenv("ASAN_OPTIONS",
             ((Sanitizer ? Sanitizer + ":"s : ""s) +
              "quarantine_size_mb=0:thread_local_quarantine_size_kb=0")
                 .c_str(),
             1);
      std::vector<char *> Argv{const_cast<char *>(TALLIX_EXECUTABLE)};
      for (const std::string &Argument : Arguments)
        Argv.push_back(const_cast<char *>(Argument.c_str()));
      Argv.push_back(nullptr);
      execv(TALLIX_EXECUTABLE, Argv.data());
      _exit(127);
    }
    close(In[0]);
    close(Out[1]);
    Input = In[1];
    Output = Out[0];
    fcntl(Input, F_SETFL, O_NONBLOCK);
  }
  ~TPipedTallix() {
    if (Input >= 0)
      close(Input);
    if (Output >= 0)
      close(Output);
    if (Child > 0 && Status == -2) {
      kill(Child, SIGKILL);
      waitpid(Child, nullptr, 0);
    }
  }

  // Writes all of Bytes; false when the program stopped reading for
  // TimeoutMs.
  bool Write(std::string_view Bytes, int TimeoutMs = 20000) {
    while (!Bytes.empty()) {
      if (!Pump(true, TimeoutMs))
        return false;
      const ssize_t Done = write(Input, Bytes.data(), Bytes.size());
      if (Done > 0)
        Bytes.remove_prefix(static_cast<size_t>(Done));
      else if (errno != EAGAIN && errno != EINTR)
        return false;
    }
    return true;
  }
  // Waits until standard output ends with Ending; false after TimeoutMs
  // without it.
  bool AwaitOutput(const std::string &Ending, int TimeoutMs = 20000) {
    while (Tail.size() < Ending.size() ||
           Tail.compare(Tail.size() - Ending.size(), Ending.size(), Ending) !=
               0)
      if (!Pump(false, TimeoutMs))
        return false;
    return true;
  }
  void Signal(int Number) const { kill(Child, Number); }
  // Ends the input, reads the rest of the output and waits for the end.
  void Finish() {
    close(Input);
    Input = -1;
    while (Pump(false, 60000))
      ;
    if (Child > 0 && wait4(Child, &Status, 0, &Usage) == Child)
      Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    Errors = ReadWhole(Err.Path);
  }

  std::string Tail;       // the last bytes of standard output
  size_t OutputBytes = 0; // all of them
  int Status = -2;        // the exit status after Finish; -1: a signal
  struct rusage Usage = {};
  std::string Errors; // standard error after Finish

private:
  // Reads what output there is, waiting for it (or, with ForWriting, for
  // room in the input pipe). False on a timeout or at the output's end.
  bool Pump(bool ForWriting, int TimeoutMs) {
    pollfd Fds[2] = {{Output, POLLIN, 0}, {Input, POLLOUT, 0}};
    if (poll(Fds, ForWriting ? 2 : 1, TimeoutMs) <= 0)
      return false;
    if (Fds[0].revents != 0) {
      char Buffer[65536];
      const ssize_t Got = read(Output, Buffer, sizeof Buffer);
      if (Got <= 0)
        return ForWriting && Fds[1].revents != 0;
      OutputBytes += static_cast<size_t>(Got);
      Tail.append(Buffer, static_cast<size_t>(Got));
      if (Tail.size() > 4096)
        Tail.erase(0, Tail.size() - 4096);
    }
    return true;
  }

  TTempFile Err;
  pid_t Child = -1;
  int Input = -1;
  int Output = -1;
};

// A pipe is answered line by line: each result arrives before the next
// line is written (the program once read all of its input first).
TEST(Streaming, EachLineIsAnsweredBeforeTheNextArrives) {
  TPipedTallix Tallix({"-f", "-"});
  const struct {
    const char *Line;
    const char *Answer;
  } Exchanges[] = {
      {"1+1\n", "1+1=2\n"},
      {";note\r\n", ";note\n"},
      {"2*3\r", "2*3=6\n"},
      {"\n7\n", "7=7\n"}, // the LF of the CR LF above, then a line
  };
  for (const auto &Exchange : Exchanges) {
    ASSERT_TRUE(Tallix.Write(Exchange.Line));
    ASSERT_TRUE(Tallix.AwaitOutput(Exchange.Answer))
        << "no answer to " << Exchange.Line << " but: " << Tallix.Tail;
  }
  Tallix.Finish();
  EXPECT_EQ(Tallix.Tail, "1+1=2\n;note\n2*3=6\n7=7\n");
  EXPECT_EQ(Tallix.Status, 0) << Tallix.Errors;
}

// Waiting for input, the program has written all it computed: a signal
// ends it at once.
TEST(Streaming, ASignalWhileWaitingForInputEndsTheProgram) {
  TPipedTallix Tallix({"-f", "-"});
  ASSERT_TRUE(Tallix.Write("1+1\n"));
  ASSERT_TRUE(Tallix.AwaitOutput("1+1=2\n"));
  Tallix.Signal(SIGTERM);
  Tallix.Finish();
  EXPECT_EQ(Tallix.Status, -1);
  EXPECT_EQ(Tallix.Tail, "1+1=2\n");
}

// A line too long to compile is copied and reported as it passes, never
// held whole: 32 MiB of one line take far less memory than the line.
TEST(Streaming, AnEndlessLineIsCopiedWithoutBeingHeld) {
  TPipedTallix Idle({"-e", "1"});
  Idle.Finish();
  TPipedTallix Tallix({"--english", "-f", "-"});
  const std::string Chunk(1 << 20, '1');
  constexpr int Chunks = 32;
  for (int i = 0; i < Chunks; ++i)
    ASSERT_TRUE(Tallix.Write(Chunk));
  ASSERT_TRUE(Tallix.Write("+1\n2+2\n"));
  Tallix.Finish();
  EXPECT_EQ(Tallix.Status, 1);
  EXPECT_EQ(Tallix.OutputBytes, Chunks * Chunk.size() + 3 + 6);
  EXPECT_EQ(Tallix.Tail.substr(Tallix.Tail.size() - 10), "1+1\n2+2=4\n");
  EXPECT_EQ(Tallix.Errors,
            "<stdin>:1: error 3: " + TCompile::GetErrorPlain(3) + "\n");
  EXPECT_LT(Tallix.Usage.ru_maxrss, Idle.Usage.ru_maxrss + 16 * 1024)
      << "KiB; without the line " << Idle.Usage.ru_maxrss;
}

// Lines over the compiler's limit in every kind the reader can meet: a
// note stays a note, signs are shown in copied pieces too, and the
// decoding of a GB18030 line goes on across the pieces.
TEST(Streaming, LongLinesKeepTheirTextAndNumbers) {
  const size_t Length = TLineReader::LongestHeldLine + 100'000;
  std::string Sum;
  while (Sum.size() < Length)
    Sum += "1*";
  Sum += "1";
  std::string Shown;
  for (const char c : Sum)
    Shown += c == '*' ? "×" : std::string(1, c);
  const std::string Note = ";" + std::string(Length, 'n');
  std::string Gb; // "乘" in GB18030 is B3 CB
  while (Gb.size() < Length)
    Gb += "\xB3\xCB";
  std::string GbShown;
  for (size_t i = 0; i < Gb.size(); i += 2)
    GbShown += "乘";
  TTempFile File;
  File.Write(Sum + "\r\n" + Note + "\r" + Gb + "\n1+1");
  const TRun Run = RunTallix({"--english", "-s", "-f", File.Path});
  EXPECT_EQ(Run.Status, 1);
  EXPECT_TRUE(Run.Out == Shown + "\n" + Note + "\n" + GbShown + "\n1+1=2\n")
      << Run.Out.size();
  const std::string Error = ": error 3: " + TCompile::GetErrorPlain(3) + "\n";
  EXPECT_EQ(Run.Err, File.Path + ":1" + Error + File.Path + ":3" + Error);
}

// Text in another encoding, by iconv.
std::string Encode(const std::string &Utf8, const char *To) {
  iconv_t Converter = iconv_open(To, "UTF-8");
  std::string Out(Utf8.size() * 4, '\0');
  char *In = const_cast<char *>(Utf8.data());
  char *At = Out.data();
  size_t InLeft = Utf8.size(), OutLeft = Out.size();
  iconv(Converter, &In, &InLeft, &At, &OutLeft);
  iconv_close(Converter);
  Out.resize(Out.size() - OutLeft);
  return Out;
}

// A byte-order mark holds for the whole stream: characters and line breaks
// cut by the reader's chunks are put together again.
TEST(Streaming, MarkedEncodingsAcrossChunks) {
  std::string Text, Expected;
  for (int i = 0; i < 20000; ++i) {
    // Mostly notes: the reading is under test, not the evaluation.
    const bool Sum = i % 1000 == 0;
    const std::string Line =
        Sum ? std::to_string(i) + "×2" : ";注释" + std::to_string(i) + "😀";
    Text += Line + "\r\n";
    Expected += Line + (Sum ? "=" + std::to_string(i * 2) : "") + "\n";
  }
  const struct {
    const char *Encoding;
    std::string Mark;
  } Cases[] = {
      {"UTF-16LE", "\xFF\xFE"},
      {"UTF-32BE", "\0\0\xFE\xFF"s},
      {"UTF-8", "\xEF\xBB\xBF"},
      {"GB18030", "\x84\x31\x95\x33"},
  };
  for (const auto &Case : Cases) {
    TTempFile File;
    File.Write(Case.Mark + Encode(Text, Case.Encoding));
    const TRun Run = RunTallix({"-f", File.Path});
    EXPECT_TRUE(Run.Out == Expected) << Case.Encoding;
    EXPECT_EQ(Run.Err, "") << Case.Encoding;
    EXPECT_EQ(Run.Status, 0) << Case.Encoding;
  }
}

// Reading stops at a read error; what was read before is evaluated.
TEST(Streaming, ADirectoryCannotBeRead) {
  const TRun Run = RunTallix({"-f", ".", "-e", "1+1"});
  EXPECT_EQ(Run.Out, "1+1=2\n");
  EXPECT_EQ(Run.Err, "tallix: cannot read '.': Is a directory\n");
  EXPECT_EQ(Run.Status, 2);
}

// The window and the command line evaluate through EvaluateText; lines
// evaluated within one millisecond once shared the clock's seed.
TEST(RandomSeeds, ConsecutiveEvaluationsDrawDifferentNumbers) {
  constexpr int Count = 2000;
  std::set<std::string> Direct;
  for (int i = 0; i < Count; ++i)
    Direct.insert(EvaluateText("rnd(1000000)", 0).Text);
  std::string Input;
  for (int i = 0; i < Count; ++i)
    Input += "rnd(1000000)\n";
  const TRun Run = RunTallix({"-f", "-"}, Input);
  ASSERT_EQ(Run.Status, 0) << Run.Err;
  std::set<std::string> Printed;
  for (size_t Start = 0, End;
       (End = Run.Out.find('\n', Start)) != std::string::npos; Start = End + 1)
    Printed.insert(Run.Out.substr(Start, End - Start));
  // Values of 15 digits from distinct seeds practically never meet.
  EXPECT_GE(Direct.size(), Count - 2u);
  EXPECT_GE(Printed.size(), Count - 2u);
}

// --- the language of the messages -----------------------------------------

struct TLanguageCase {
  const char *Name;
  TEnvironment Locale; // on top of a locale with none of its variables set
  std::vector<std::string> Options;
  bool Chinese;
};

std::ostream &operator<<(std::ostream &Stream, const TLanguageCase &Case) {
  return Stream << Case.Name;
}

const TLanguageCase LanguageCases[] = {
    {"CLocale", {{"LC_ALL", "C"}}, {}, false},
    {"PosixLocale", {{"LC_ALL", "POSIX"}}, {}, false},
    {"NoLocaleAtAll", {}, {}, false},
    {"CUtf8", {{"LANG", "C.UTF-8"}}, {}, false},
    {"SimplifiedChinese", {{"LANG", "zh_CN.UTF-8"}}, {}, true},
    {"TraditionalChinese", {{"LANG", "zh_TW.UTF-8"}}, {}, true},
    {"ChineseWithoutCodeset", {{"LANG", "zh_CN"}}, {}, true},
    {"German", {{"LANG", "de_DE.UTF-8"}}, {}, false},
    {"English", {{"LANG", "en_US.UTF-8"}}, {}, false},
    {"MessagesCategoryDecides",
     {{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "zh_CN.UTF-8"}},
     {},
     true},
    {"LcAllBeforeLang", {{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", "C"}}, {}, false},
    {"ChineseAsSecondChoice",
     {{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "de:zh_CN"}},
     {},
     true},
    {"EnglishBeforeChinese",
     {{"LANG", "zh_CN.UTF-8"}, {"LANGUAGE", "en:zh_CN"}},
     {},
     false},
    {"EnglishForcedUnderChinese",
     {{"LANG", "zh_CN.UTF-8"}},
     {"--english"},
     false},
    {"ChineseForcedUnderC", {{"LC_ALL", "C"}}, {"--chinese"}, true},
    {"LastOfTwoCounts", {{"LC_ALL", "C"}}, {"--chinese", "--english"}, false},
    {"LastOfTwoCountsToo",
     {{"LANG", "zh_CN.UTF-8"}},
     {"--english", "-d", "2", "--chinese"},
     true},
};

TEnvironment WithoutLocale(const TEnvironment &Locale) {
  TEnvironment Environment{
      {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", ""}, {"LANGUAGE", ""}};
  Environment.insert(Environment.end(), Locale.begin(), Locale.end());
  return Environment;
}

class MessageLanguage : public testing::TestWithParam<TLanguageCase> {};

TEST_P(MessageLanguage, FollowsTheLocaleUnlessAnOptionForcesIt) {
  const TLanguageCase &Case = GetParam();
  std::vector<std::string> Arguments = Case.Options;
  for (const char *Line : {"1+", "0/x"})
    Arguments.insert(Arguments.end(), {"-e", Line});
  const TRun Run = RunTallix(Arguments, {}, {}, WithoutLocale(Case.Locale));
  EXPECT_EQ(Run.Out, "1+\n0/x\n");
  EXPECT_EQ(
      Run.Err,
      Case.Chinese
          ? "-e:1: error 7: 语法发生错误!\n"
            "-e:2: fault: 无效运算\n"
            "-e:2: warning: x 未定义，按 0 计算\n"
          : "-e:1: error 7: "
            "Syntax error: an operand or operator is missing or out of place\n"
            "-e:2: fault: invalid operation\n"
            "-e:2: warning: x is not defined, "
            "counted as 0\n");
  EXPECT_EQ(Run.Status, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, MessageLanguage,
                         testing::ValuesIn(LanguageCases),
                         [](const auto &Info) { return Info.param.Name; });

TEST(MessageLanguage, ALanguageOptionAloneAsksForTheWindow) {
  const TEnvironment NoDisplay{
      {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
  for (const char *Option : {"--english", "--chinese"}) {
    const TRun Run = RunTallix({Option}, {}, {}, NoDisplay);
    EXPECT_EQ(Run.Err.rfind("tallix: no display for the window;", 0), 0u)
        << Option << ": " << Run.Err;
    EXPECT_EQ(Run.Status, 2) << Option;
  }
  // With anything else they only choose the language.
  const TRun Run = RunTallix({"--chinese", "-s"}, {}, {}, NoDisplay);
  EXPECT_EQ(Run.Err,
            "tallix: nothing to evaluate: give EXPR, -e EXPR or -f FILE" +
                Usage);
}

} // namespace
