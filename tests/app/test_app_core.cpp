// The calculator's core without a display: result formats, settings
// values and store, text files, the undo ring, screen placement, key
// translation and the run logic of one line.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <regex>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

#include "core/app_paths.h"
#include "core/help_text.h"
#include "core/integral_progress.h"
#include "core/key_translation.h"
#include "core/language.h"
#include "core/line_evaluation.h"
#include "core/multiple_undo.h"
#include "core/page_file.h"
#include "core/page_script.h"
#include "core/result_format.h"
#include "core/results_file.h"
#include "core/screen_fit.h"
#include "core/settings_keys.h"
#include "core/settings_store.h"
#include "core/text_codec.h"

namespace fs = std::filesystem;

namespace {

// Positive infinity, used where the formats must print INF and -INF.
constexpr double Inf = std::numeric_limits<double>::infinity();

// A folder of its own for each test that touches files.
class TempFolder {
public:
  // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the name has to be a
  // writable array rather than a pointer to a literal.
  TempFolder() {
    char Name[] = "/tmp/tallix-core-XXXXXX";
    Path = mkdtemp(Name);
  }
  // The error_code overload of remove_all keeps a failed cleanup from throwing out of a
  // destructor. It removes the folder together with any files, links and FIFOs a test left in it.
  ~TempFolder() {
    std::error_code Ignored;
    fs::remove_all(Path, Ignored);
  }
  fs::path Path;
};

// Reads through the library's own ReadFileBytes, so tests see a file the way the code under test
// sees it. The success flag is dropped and only the bytes are compared.
std::string ReadAll(const fs::path &Path) {
  std::string Bytes;
  ReadFileBytes(Path, Bytes);
  return Bytes;
}

// Binary mode writes CR, LF and bytes that are no text exactly as given. The temporary stream
// flushes and closes at the end of the statement, so the file is complete before the next line
// runs.
void WriteAll(const fs::path &Path, const std::string &Bytes) {
  std::ofstream(Path, std::ios::binary) << Bytes;
}

} // namespace

// --- result formats --------------------------------------------------------

struct GeneralCase {
  double Value;
  const char *Text;
};

// The cases pin down the general format as 15 significant digits. Exponent notation starts at 1E15
// and below 1E-5: 123456789012345 stays plain, while 999999999999999.9 rounds at the fifteenth
// digit to 1E15. Negative zero prints as "0", and infinities and NaN print as words.
TEST(ResultFormat, GeneralFormat) {
  const GeneralCase Cases[] = {
      {3, "3"},
      {2.5, "2.5"},
      {-2.5, "-2.5"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {0.1 + 0.2, "0.3"},
      {0, "0"},
      {-0.0, "0"},
      {1e20, "1E20"},
      {1.5e-7, "1.5E-7"},
      {-1.5e-7, "-1.5E-7"},
      {0.00001, "0.00001"},
      {0.0000099, "9.9E-6"},
      {123456789012345, "123456789012345"},
      {999999999999999.9, "1E15"},
      {1234567890123456, "1.23456789012346E15"},
      {1e15, "1E15"},
      {std::numeric_limits<double>::max(), "1.79769313486232E308"},
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247E-324"},
      {Inf, "INF"},
      {-Inf, "-INF"},
      {std::nan(""), "NAN"},
  };
  // Streaming the value makes a failing case name itself in the test output.
  for (const GeneralCase &Case : Cases)
    EXPECT_EQ(FormatGeneral(Case.Value), Case.Text) << Case.Value;
  // The second argument replaces the dot as the decimal separator, inside exponent notation too.
  EXPECT_EQ(FormatGeneral(2.5, ","), "2,5");
  EXPECT_EQ(FormatGeneral(1.5e-7, ","), "1,5E-7");
}

struct FixedCase {
  double Value;
  int Decimals;
  const char *Text;
};

// Every expected text follows decimal rounding of the value as it prints, not of its exact binary
// value. 2.675 gives 2.68 although its double lies below the half. A carry can add a digit, so
// 9.995 with 2 decimals becomes 10.00.
TEST(ResultFormat, FixedFormatRoundsHalfAwayFromZero) {
  const FixedCase Cases[] = {
      {0.125, 2, "0.13"},
      {-0.125, 2, "-0.13"},
      {2.5, 2, "2.50"},
      {2.5, 0 + 1, "2.5"},
      {0.25, 1, "0.3"},
      {0.35, 1, "0.4"},   // 0.34999... in binary, 0.35 as shown
      {2.675, 2, "2.68"}, // 2.67499... in binary
      {1.005, 2, "1.01"}, // 1.00499... in binary
      {1.0 / 3, 2, "0.33"},
      {2.0 / 3, 9, "0.666666667"},
      {9.995, 2, "10.00"},
      {-9.995, 2, "-10.00"},
      {0.004, 2, "0.00"},
      {-0.004, 2, "0.00"}, // no sign on a zero result
      {0.005, 2, "0.01"},
      {0.0004, 3, "0.000"},
      {1e-7, 1, "0.0"},
      {123.456, 1, "123.5"},
      {1234567.891, 3, "1234567.891"},
      {0.1 + 0.2, 9, "0.300000000"},
      {Inf, 2, "INF"},
      {-Inf, 9, "-INF"},
      {std::nan(""), 2, "NAN"},
  };
  // The decimals are streamed with the value, since one value appears with several decimal counts.
  for (const FixedCase &Case : Cases)
    EXPECT_EQ(FormatFixed(Case.Value, Case.Decimals), Case.Text)
        << Case.Value << " with " << Case.Decimals;
  EXPECT_EQ(FormatFixed(2.5, 2, ","), "2,50");
}

// The window runs under the user's locale; a decimal comma of the C
// library must never reach a result text, which the compiler reads back.
TEST(ResultFormat, DotWhateverTheCLocale) {
  // setlocale's returned pointer may be overwritten by the next call, so the current name is
  // copied into a string first.
  const std::string Before = std::setlocale(LC_NUMERIC, nullptr);
  bool Comma = false;
  // The loop stops at the first locale that installs, and only that one is checked for a comma.
  for (const char *Name : {"de_DE.UTF-8", "fr_FR.UTF-8", "ru_RU.UTF-8"})
    if (std::setlocale(LC_NUMERIC, Name) != nullptr) {
      Comma = std::string(std::localeconv()->decimal_point) == ",";
      break;
    }
  // The saved locale comes back before the skip, so a skipped run leaves later tests in the locale
  // they started with.
  if (!Comma) {
    std::setlocale(LC_NUMERIC, Before.c_str());
    GTEST_SKIP() << "no locale with a decimal comma installed";
  }
  // All four texts are made while the comma locale is active. The locale is restored before any
  // expectation, so gtest's own output and later tests run in the saved locale.
  const std::string General = FormatGeneral(2.5);
  const std::string Small = FormatGeneral(-1.5e-7);
  const std::string Fixed = FormatFixed(10.0 / 3, 2);
  const std::string Third = FormatGeneral(1.0 / 3);
  std::setlocale(LC_NUMERIC, Before.c_str());
  EXPECT_EQ(General, "2.5");
  EXPECT_EQ(Small, "-1.5E-7");
  EXPECT_EQ(Fixed, "3.33");
  EXPECT_EQ(Third, "0.333333333333333");
}

// Only finite non-integers count. Every double as large as 1e300 is a whole number, and infinities
// and NaN have no fractional part.
TEST(ResultFormat, FractionalPart) {
  EXPECT_TRUE(HasFractionalPart(2.5));
  EXPECT_TRUE(HasFractionalPart(-0.001));
  EXPECT_FALSE(HasFractionalPart(3));
  EXPECT_FALSE(HasFractionalPart(1e300));
  EXPECT_FALSE(HasFractionalPart(Inf));
  EXPECT_FALSE(HasFractionalPart(-Inf));
  EXPECT_FALSE(HasFractionalPart(std::nan("")));
}

// --- settings values -------------------------------------------------------

TEST(SettingValues, DecimalsFallBackToZeroAndClamp) {
  // Surrounding spaces and a leading plus are accepted. Empty text, a lone sign, a point or
  // trailing characters all give 0. Numbers above 9 clamp to 9, negatives clamp to 0, and a digit
  // string too long for an int also clamps to 9.
  const std::pair<const char *, int> Cases[] = {
      {"0", 0},   {"3", 3},  {" 9 ", 9}, {"+2", 2},
      {"10", 9},  {"-3", 0}, {"", 0},    {"abc", 0},
      {"2.5", 0}, {"3x", 0}, {"-", 0},   {"99999999999999999999", 9},
  };
  for (const auto &[Text, Expected] : Cases)
    EXPECT_EQ(ParseDecimals(Text), Expected) << '"' << Text << '"';
}

TEST(SettingValues, Integers) {
  // Trailing text or an empty string gives nullopt. An out-of-range negative saturates to INT_MIN
  // instead of failing.
  EXPECT_EQ(ParseInteger("1118481"), 1118481);
  EXPECT_EQ(ParseInteger("-40"), -40);
  EXPECT_EQ(ParseInteger("12pt"), std::nullopt);
  EXPECT_EQ(ParseInteger(""), std::nullopt);
  EXPECT_EQ(ParseInteger("-99999999999999"), INT_MIN);
}

// A check box counts as on only when its text is exactly "0". " 0" with a space is off, unlike
// ParseDecimals, which trims. A missing key is off, and WriteSettingOn with true stores "0".
TEST(SettingValues, CheckBoxesAreOnOnlyForZero) {
  TSettingsStore Store;
  EXPECT_FALSE(IsSettingOn(Store, KeySaveResults)); // missing
  for (const char *Off : {"1", "2", "on", " 0"}) {
    Store.WriteString(KeySaveResults.Section, KeySaveResults.Key, Off);
    EXPECT_FALSE(IsSettingOn(Store, KeySaveResults)) << Off;
  }
  WriteSettingOn(Store, KeySaveResults, true);
  EXPECT_EQ(ReadSetting(Store, KeySaveResults), "0");
  EXPECT_TRUE(IsSettingOn(Store, KeySaveResults));
}

// --- settings store --------------------------------------------------------

TEST(SettingsStore, FirstRunWritesTenDefaultsInOrder) {
  // The settings file name and all section and key names are UTF-8. A store opened on a path that
  // does not exist holds nothing yet.
  TempFolder Folder;
  TSettingsStore Store(Folder.Path / "配置.ini");
  EXPECT_FALSE(Store.FileExists());
  ASSERT_TRUE(WriteFirstRunDefaults(Store));
  // Six sections hold ten keys. A blank line precedes every section header but the first, lines
  // end in LF, and there is no blank line at the end.
  EXPECT_EQ(ReadAll(Folder.Path / "配置.ini"), "[结果]\n"
                                               "结果位数=0\n"
                                               "保存结果=0\n"
                                               "复制结果=0\n"
                                               "\n[到剪贴板]\n"
                                               "到剪贴板=1\n"
                                               "\n[笔记本用]\n"
                                               "笔记本用=1\n"
                                               "\n[乘除替换]\n"
                                               "乘除替换=0\n"
                                               "\n[窗体]\n"
                                               "窗体前置=0\n"
                                               "\n[字体]\n"
                                               "字体大小=12\n"
                                               "字体颜色=1118481\n"
                                               "字体名称=Times New Roman\n");
}

// The hand-made file has a byte order mark, CRLF endings, spaces around a key and its value, and a
// line with no '='.
TEST(SettingsStore, ReadsOnceAndRewritesWholeFileOnEveryWrite) {
  TempFolder Folder;
  const fs::path File = Folder.Path / "s.ini";
  WriteAll(File, "\xEF\xBB\xBF; made by hand\r\n[Window]\r\n  Left = 5 \r\n"
                 "stray line\r\n[窗体]\r\n窗体高度=300\r\n");
  TSettingsStore Store(File);
  // Section and key are both looked up without regard to ASCII case.
  EXPECT_EQ(Store.ReadString("window", "LEFT"), "5"); // ASCII case ignored
  EXPECT_EQ(Store.ReadString("窗体", "窗体高度"), "300");
  EXPECT_EQ(Store.ReadString("窗体", "窗体宽度"), "");

  // Reads come from memory: a change on disk is not seen...
  WriteAll(File, "[窗体]\n窗体高度=1\n");
  // The store read the file once at construction, so the later disk change is invisible.
  EXPECT_EQ(Store.ReadString("窗体", "窗体高度"), "300");
  // ...and a write puts the whole store back, comments and other lines
  // that are no setting where they stood.
  ASSERT_TRUE(Store.WriteString("窗体", "窗体宽度", "200"));
  EXPECT_EQ(ReadAll(File), "; made by hand\n\n[Window]\nLeft=5\nstray line\n"
                           "\n[窗体]\n窗体高度=300\n窗体宽度=200\n");
}

// Blank lines already present before section headers are kept and not doubled. A new key goes
// after the trailing comment, the last line of its section.
TEST(SettingsStore, KeepsCommentsAndLinesOutsideSections) {
  TempFolder Folder;
  const fs::path File = Folder.Path / "配置.ini";
  const std::string Text = "# written by hand\n"
                           "orphan=1\n"
                           "\n[结果]\n"
                           "; decimals for the office\n"
                           "结果位数=2\n"
                           "not a setting\n"
                           "=no key\n"
                           "\n[字体]\n"
                           "字体大小=14\n"
                           "# the end\n";
  WriteAll(File, Text);
  TSettingsStore Store(File);
  EXPECT_EQ(ReadSetting(Store, KeyDecimals), "2");
  // A key=value line before any section is kept in the file, yet it is no setting of the unnamed
  // section.
  EXPECT_FALSE(Store.HasKey("", "orphan"));
  ASSERT_TRUE(WriteSetting(Store, KeyDecimals, "3"));
  ASSERT_TRUE(WriteSetting(Store, KeyFontName, "Noto Serif"));
  std::string Expected = Text;
  // 14 is the byte length of "结果位数=2": four Chinese characters of three bytes each, then '=' and
  // '2'.
  Expected.replace(Expected.find("结果位数=2"), 14, "结果位数=3");
  Expected += "字体名称=Noto Serif\n";
  EXPECT_EQ(ReadAll(File), Expected);
}

// Reading is linear in the number of sections and keys: this file took
// seconds when every new section searched all earlier ones.
TEST(SettingsStore, ManySectionsAndKeys) {
  // 20000 one-key sections followed by one section of 20000 keys exercise both section lookup and
  // key lookup.
  std::string Text;
  for (int i = 0; i < 20000; ++i)
    Text += "[S" + std::to_string(i) + "]\nk=" + std::to_string(i) + "\n";
  Text += "[many]\n";
  for (int i = 0; i < 20000; ++i)
    Text += "k" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  TSettingsStore Store;
  Store.FromText(Text);
  EXPECT_EQ(Store.ReadString("s19999", "K"), "19999");
  EXPECT_EQ(Store.ReadString("S0", "k"), "0");
  EXPECT_EQ(Store.ReadString("MANY", "K13337"), "13337");
  // There are 20001 sections, and ToText puts a one-byte blank line before each but the first,
  // which adds 20000 bytes.
  EXPECT_EQ(Store.ToText().size(), Text.size() + 20000); // blank separators
}

// A read(2) that fails with EIO for one file and reads every other.
std::string FailingFile;
// Has the shape of read(2) that SetReadCall installs. It resolves the descriptor through the Linux
// /proc/self/fd link to compare paths. readlink adds no terminating null, so the returned length
// bounds the string.
long ReadFailingFor(int Fd, void *Buffer, unsigned long Size) {
  char Link[4096];
  const std::string Proc = "/proc/self/fd/" + std::to_string(Fd);
  const ssize_t Length = readlink(Proc.c_str(), Link, sizeof Link);
  if (Length > 0 && std::string(Link, static_cast<size_t>(Length)) ==
                        fs::path(FailingFile).lexically_normal().string()) {
    errno = EIO;
    return -1;
  }
  return read(Fd, Buffer, Size);
}

// Makes Path a file that cannot be read in the way named.
enum class Fault { Folder, Fifo, ReadError, NoPermission };
// Only ReadError installs the read hook. The destructor clears it in every case, so no test can
// leak the failing read into the next.
struct InjectedFault {
  InjectedFault(const fs::path &Path, Fault Kind) {
    switch (Kind) {
    case Fault::Folder:
      fs::create_directory(Path);
      break;
    case Fault::Fifo:
      EXPECT_EQ(mkfifo(Path.c_str(), 0644), 0);
      break;
    case Fault::ReadError:
      WriteAll(Path, "[结果]\n保存结果=1\n");
      FailingFile = Path.string();
      SetReadCall(ReadFailingFor);
      break;
    case Fault::NoPermission:
      WriteAll(Path, "[结果]\n保存结果=1\n");
      fs::permissions(Path, fs::perms::none);
      break;
    }
  }
  ~InjectedFault() { SetReadCall(nullptr); }
};

// A snapshot of what sits at Path, for proving a failed call changed nothing. symlink_status with
// no open call keeps a FIFO from blocking. A file that cannot be opened snapshots as empty text.
std::string Describe(const fs::path &Path) {
  const fs::file_status Status = fs::symlink_status(Path);
  if (fs::is_directory(Status))
    return "folder";
  if (fs::is_fifo(Status))
    return "fifo";
  std::ifstream In(Path, std::ios::binary); // not through the injected read
  return std::string(std::istreambuf_iterator<char>(In), {});
}

// Each kind is paired with a name that labels its failures in the three loops over this table.
const std::pair<Fault, const char *> Faults[] = {
    {Fault::Folder, "folder"},
    {Fault::Fifo, "fifo"},
    {Fault::ReadError, "read error"},
    {Fault::NoPermission, "no permission"},
};

// An effective uid of 0 ignores file modes, so the NoPermission case cannot fail for the
// superuser.
bool RunningAsRoot() {
  return geteuid() == 0;
}

// For every kind, Open reports false and the store marks itself unreadable. Writes are then
// refused so the file is never overwritten, while the new value stays readable from memory.
TEST(SettingsStore, UnreadableFileIsNeverWritten) {
  for (const auto &[Kind, Name] : Faults) {
    if (Kind == Fault::NoPermission && RunningAsRoot())
      continue; // file modes do not stop the superuser; EIO stands for it
    TempFolder Folder;
    const fs::path File = Folder.Path / "配置.ini";
    InjectedFault Injected(File, Kind);
    const std::string Before = Describe(File);
    TSettingsStore Store;
    EXPECT_FALSE(Store.Open(File)) << Name; // at once, even for a FIFO
    EXPECT_TRUE(Store.IsUnreadable()) << Name;
    EXPECT_FALSE(Store.WriteString("窗体", "窗体左边", "5")) << Name;
    EXPECT_EQ(Store.ReadString("窗体", "窗体左边"), "5") << Name;
    // The hook is cleared before Describe, so the comparison reads the file as it really is.
    SetReadCall(nullptr);
    EXPECT_EQ(Describe(File), Before) << Name;
  }
}

TEST(SettingsStore, ReadsGb18030File) {
  TempFolder Folder;
  const fs::path File = Folder.Path / "old.ini";
  // "[结果]\r\n结果位数=3\r\n" in GB18030
  WriteAll(File, "[\xbd\xe1\xb9\xfb]\r\n"
                 "\xbd\xe1\xb9\xfb\xce\xbb\xca\xfd=3\r\n");
  TSettingsStore Store(File);
  EXPECT_EQ(ReadSetting(Store, KeyDecimals), "3");
}

// A line that is no text costs only itself: it is kept byte for byte and
// the other lines are read; a file of GB18030 keeps being read as before.
TEST(SettingsStore, LinesThatAreNoTextAreKeptByteForByte) {
  // Each case gives the bytes, the decimals setting expected, and the number, counted from 1, of
  // the one line kept unread.
  const std::string Latin1Comment = "; caf\xE9 au lait"; // GB18030 U+FFFD
  const std::string Latin1Name = "; M\xFCller";          // GB18030 "M黮"
  const std::string Latin1Value = "结果位数=4 \xE9";
  const struct {
    std::string Bytes;
    std::string Decimals;
    int KeptLine;
    std::string Kept;
  } Cases[] = {
      {"[结果]\n" + Latin1Comment + "\n结果位数=2\n保存结果=0\n", "2", 2,
       Latin1Comment},
      {"[结果]\r\n结果位数=2\r\n" + Latin1Name + "\r\n", "2", 3, Latin1Name},
      {"\xEF\xBB\xBF[结果]\n" + Latin1Value + "\n", "", 2, Latin1Value},
      // GB18030: "[结果]", "结果位数=3", then a line no GB18030 reads.
      {"[\xbd\xe1\xb9\xfb]\n\xbd\xe1\xb9\xfb\xce\xbb\xca\xfd=3\n\x80\n", "3", 3,
       "\x80"},
  };
  // The third case expects an empty decimals value because the setting line itself holds a byte
  // that is no text. It is kept verbatim and not read as a setting.
  for (const auto &[Bytes, Decimals, KeptLine, Kept] : Cases) {
    TempFolder Folder;
    const fs::path File = Folder.Path / "配置.ini";
    WriteAll(File, Bytes);
    TSettingsStore Store(File);
    EXPECT_EQ(ReadSetting(Store, KeyDecimals), Decimals) << Bytes;
    EXPECT_EQ(Store.GetKeptLines(), std::vector<int>{KeptLine}) << Bytes;
    // Writing an unrelated key forces a full rewrite, which must carry the kept line through
    // unchanged.
    ASSERT_TRUE(WriteSetting(Store, KeyWindowLeft, "5"));
    // Written back in its place, and kept again at the next reading.
    const std::string Written = ReadAll(File);
    // The kept line must appear whole between two LFs, placed where it stood and byte for byte.
    EXPECT_NE(Written.find("\n" + Kept + "\n"), std::string::npos) << Written;
    // A fresh store on the rewritten file proves the result reads back with both settings and
    // exactly one kept line.
    TSettingsStore Again(File);
    EXPECT_EQ(ReadSetting(Again, KeyDecimals), Decimals) << Written;
    EXPECT_EQ(ReadSetting(Again, KeyWindowLeft), "5") << Written;
    EXPECT_EQ(Again.GetKeptLines().size(), 1u) << Written;
  }
}

// The parent folder "gone" does not exist, so the write fails. GetLastError carries a "cannot
// create" message, and the value stays in memory.
TEST(SettingsStore, FailedWriteKeepsTheNewValueInMemory) {
  TempFolder Folder;
  TSettingsStore Store(Folder.Path / "gone" / "s.ini");
  EXPECT_FALSE(Store.WriteString("a", "b", "2"));
  EXPECT_NE(Store.GetLastError().find("cannot create"), std::string::npos);
  EXPECT_EQ(Store.ReadString("a", "b"), "2");
}

// Each write is shorter or longer than the one before. The final content must be exactly "3", with
// no tail of an earlier write and no leftover temporary file in the folder.
TEST(SettingsStore, ReplacingKeepsNoTemporaryFile) {
  TempFolder Folder;
  const fs::path File = Folder.Path / "x.ini";
  for (const char *Bytes : {"first", "second, longer", "3"})
    ASSERT_TRUE(WriteFileAtomically(File, Bytes));
  EXPECT_EQ(ReadAll(File), "3");
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder.Path),
                          fs::directory_iterator()),
            1);
}

// XDG_CONFIG_HOME set to a folder for the time of a test.
class ConfigHome {
public:
  // An empty optional records that the variable was unset, so the destructor can tell "restore"
  // from "unset".
  explicit ConfigHome(const fs::path &Folder) {
    const char *Saved = std::getenv("XDG_CONFIG_HOME");
    if (Saved != nullptr)
      Before = Saved;
    setenv("XDG_CONFIG_HOME", Folder.c_str(), 1);
  }
  ~ConfigHome() {
    if (Before)
      setenv("XDG_CONFIG_HOME", Before->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }

private:
  std::optional<std::string> Before;
};

// The settings go beside the program only when its folder holds a regular file named "portable"
// and is writable. In every other case they go under XDG_CONFIG_HOME/tallix.
TEST(SettingsPath, BesideAPortableProgramElseInTheUserConfigFolder) {
  TempFolder Config, Program;
  const ConfigHome Home(Config.Path);
  const fs::path Xdg = Config.Path / "tallix" / "配置.ini";
  // A writable folder alone is an install such as ~/.local/bin.
  EXPECT_EQ(ChooseSettingsPath(Program.Path), Xdg);
  // Choosing the config path also creates the tallix folder there.
  EXPECT_TRUE(fs::is_directory(Config.Path / "tallix"));
  EXPECT_EQ(ChooseSettingsPath("/nonexistent/bin"), Xdg);
  EXPECT_EQ(ChooseSettingsPath(""), Xdg);

  WriteAll(Program.Path / "portable", "");
  EXPECT_EQ(ChooseSettingsPath(Program.Path), Program.Path / "配置.ini");
  // Owner write is removed only for a non-root user and put back before the marker is removed
  // below.
  if (geteuid() != 0) { // root may write anywhere
    fs::permissions(Program.Path, fs::perms::owner_write,
                    fs::perm_options::remove);
    EXPECT_EQ(ChooseSettingsPath(Program.Path), Xdg);
    fs::permissions(Program.Path, fs::perms::owner_write,
                    fs::perm_options::add);
  }
  fs::remove(Program.Path / "portable");
  fs::create_directory(Program.Path / "portable");
  EXPECT_EQ(ChooseSettingsPath(Program.Path), Xdg) << "a folder is no marker";
}

// --- text files ------------------------------------------------------------

TEST(TextCodec, ByteOrderMarkUtf8OrGb18030) {
  // Valid UTF-8 passes through, a UTF-8 byte order mark is dropped, other bytes are decoded as
  // GB18030, and empty input gives empty text.
  const std::pair<std::string, std::string> Cases[] = {
      {"1+2=3", "1+2=3"},
      {"计算结果", "计算结果"},
      {"\xEF\xBB\xBF计算", "计算"},
      {std::string("\xFF\xFE\xA1\x8B\x97\x7B", 6), "计算"},
      {std::string("\xFE\xFF\x8B\xA1\x7B\x97", 6), "计算"},
      {"\xbc\xc6\xcb\xe3\xbd\xe1\xb9\xfb", "计算结果"},
      {"1+1=2 \xbd\xe1\xb9\xfb", "1+1=2 结果"}, // ASCII with GB18030
      {"", ""},
  };
  for (const auto &[Bytes, Text] : Cases)
    EXPECT_EQ(DecodeText(Bytes), Text);
  // Broken UTF-16 never loads as garbage bytes: the odd unit is marked.
  EXPECT_EQ(DecodeText(std::string("\xFF\xFE\x31\x00\x32", 5)), "1\uFFFD");
}

// Each flag starts as the opposite of its expectation, which proves DecodeText writes it whether
// bytes were lost or not.
TEST(TextCodec, ReportsUndecodableBytes) {
  const std::pair<std::string, bool> Cases[] = {
      {"1+2=3", false},
      {"\xbc\xc6\xcb\xe3", false},                 // GB18030
      {std::string("\xFF\xFE\xA1\x8B", 4), false}, // UTF-16
      {"1+1=2 \x80\xff", true},                    // no text at all
      {std::string("\xFF\xFE\x31\x00\x32", 5), true},
      {"\xEF\xBB\xBF\xC0\xAF", true},
  };
  for (const auto &[Bytes, Lost] : Cases) {
    bool Undecodable = !Lost;
    DecodeText(Bytes, &Undecodable);
    EXPECT_EQ(Undecodable, Lost) << Bytes;
  }
}

// A page of UTF-8 lines with a line from another editor is read line by
// line; a page of GB18030 is read whole as before. Both kinds of lines
// make the page one that was not read exactly.
TEST(TextCodec, LinesOfUtf8AmongOthers) {
  const struct {
    std::string Bytes;
    std::string Text;
    bool Mixed;
  } Cases[] = {
      {"1+1=2\r\n计算 ok\r\nM\xFCller 3\r\n",
       "1+1=2\r\n计算 ok\r\nM黮ler 3\r\n", true},
      {"计算\nM\xFCller\n价格", "计算\nM黮ler\n价格", true},
      // Two lines of GB18030 outweigh one that is valid UTF-8 by chance.
      {"\xbd\xe1\xb9\xfb\n\xbc\xc6\xcb\xe3\n\xc3\xa9\n", "结果\n计算\n茅\n",
       true},
      {"\xbd\xe1\xb9\xfb\r\n1+1=2\r\n", "结果\r\n1+1=2\r\n", false},
      {"计算\n", "计算\n", false},
  };
  for (const auto &[Bytes, Text, Mixed] : Cases) {
    // Both flags start opposite to what is expected, so each check sees a value DecodeText
    // actually stored.
    bool Undecodable = true, Both = !Mixed;
    EXPECT_EQ(DecodeText(Bytes, &Undecodable, &Both), Text) << Bytes;
    EXPECT_EQ(Both, Mixed) << Bytes;
    EXPECT_FALSE(Undecodable) << Bytes;
  }
}

// A folder or FIFO gives NotRegular with error 0. The read hook gives Failed with EIO, and mode 0
// gives Failed with EACCES. Bytes stay empty in every failed case.
TEST(TextCodec, ReadsOnlyRegularFilesWithoutWaiting) {
  for (const auto &[Kind, Name] : Faults) {
    if (Kind == Fault::NoPermission && RunningAsRoot())
      continue;
    TempFolder Folder;
    const fs::path File = Folder.Path / "计算结果.txt";
    InjectedFault Injected(File, Kind);
    const TFileRead Read = ReadRegularFile(File);
    EXPECT_NE(Read.State, TFileRead::TState::Read) << Name;
    EXPECT_TRUE(Read.Bytes.empty()) << Name;
    // Type mismatches report NotRegular; errors while opening or reading report Failed.
    const TFileRead::TState Expected =
        Kind == Fault::Folder || Kind == Fault::Fifo
            ? TFileRead::TState::NotRegular
            : TFileRead::TState::Failed;
    EXPECT_EQ(Read.State, Expected) << Name;
    EXPECT_EQ(Read.Error, Kind == Fault::ReadError      ? EIO
                          : Kind == Fault::NoPermission ? EACCES
                                                        : 0)
        << Name;
  }
  TempFolder Folder;
  EXPECT_EQ(ReadRegularFile(Folder.Path / "none").State,
            TFileRead::TState::Missing);
  // The relative link target resolves inside the temp folder to a file that does not exist, so the
  // link is dangling.
  fs::create_symlink("none", Folder.Path / "dangling");
  EXPECT_EQ(ReadRegularFile(Folder.Path / "dangling").State,
            TFileRead::TState::Missing);
  WriteAll(Folder.Path / "r", "abc");
  EXPECT_EQ(ReadRegularFile(Folder.Path / "r").Bytes, "abc");
}

// For each mode, the write goes to the link's target, the link stays a link and the target keeps
// its mode.
TEST(TextCodec, ReplacingFollowsLinksAndKeepsTheMode) {
  TempFolder Folder;
  const fs::path Target = Folder.Path / "target.txt";
  const fs::path Link = Folder.Path / "计算结果.txt";
  for (const fs::perms Mode :
       {fs::perms(0600), fs::perms(0640), fs::perms(0664)}) {
    WriteAll(Target, "old");
    fs::permissions(Target, Mode);
    fs::remove(Link);
    fs::create_symlink("target.txt", Link);
    ASSERT_TRUE(WriteFileAtomically(Link, "new"));
    EXPECT_TRUE(fs::is_symlink(Link));
    EXPECT_EQ(ReadAll(Target), "new");
    EXPECT_EQ(fs::status(Target).permissions(), Mode);
  }
  // A dangling link gets its target made.
  fs::remove(Target);
  ASSERT_TRUE(WriteFileAtomically(Link, "made"));
  EXPECT_TRUE(fs::is_symlink(Link));
  EXPECT_EQ(ReadAll(Target), "made");
  // Only the link and its newly made target remain, so no temporary file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(Folder.Path),
                          fs::directory_iterator()),
            2);
}

// A file of mode 0444 counts as read-only by its bits alone. The write is refused with a
// "read-only" message and the content stays.
TEST(TextCodec, ReadOnlyAndSpecialFilesAreNotReplaced) {
  TempFolder Folder;
  const fs::path ReadOnly = Folder.Path / "ro.txt";
  WriteAll(ReadOnly, "keep");
  fs::permissions(ReadOnly, fs::perms(0444));
  std::string Error;
  EXPECT_TRUE(IsReadOnlyFile(ReadOnly)); // even for the superuser
  EXPECT_FALSE(WriteFileAtomically(ReadOnly, "lost", &Error));
  EXPECT_NE(Error.find("read-only"), std::string::npos) << Error;
  EXPECT_EQ(ReadAll(ReadOnly), "keep");

  const fs::path Fifo = Folder.Path / "fifo";
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0644), 0);
  // A FIFO is refused and still a FIFO afterwards, so no regular file took its place.
  EXPECT_FALSE(WriteFileAtomically(Fifo, "lost", &Error));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(Fifo)));
}

// A temporary name is the base, ".tmp", a process number, '-', and a counter. The number comes
// back through the optional pointer.
TEST(TextCodec, NamesOfTemporaryFiles) {
  long Pid = 0;
  EXPECT_TRUE(IsTemporaryFileOf("a.txt.tmp123-0", "a.txt", &Pid));
  EXPECT_EQ(Pid, 123);
  // Rejected: missing number or counter, a non-digit counter or number, another base, and an
  // eleven-digit number.
  for (const char *Other :
       {"a.txt", "a.txt.tmp", "a.txt.tmp-0", "a.txt.tmp1-", "a.txt.tmp1-x",
        "b.txt.tmp1-0", "a.txt.tmpx1-0", "a.txt.tmp12345678901-0"})
    EXPECT_FALSE(IsTemporaryFileOf(Other, "a.txt")) << Other;
}

TEST(TextCodec, Utf8Validation) {
  EXPECT_TRUE(IsValidUtf8("a×÷计算😀"));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));         // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));     // surrogate
  EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80")); // above U+10FFFF
  EXPECT_FALSE(IsValidUtf8("\xE8\xAE"));         // cut short
}

// CRLF and a lone CR both become LF. "\n\r\n" at the end turns into "\n\n", so the empty last line
// survives. A missing file reports false.
TEST(TextCodec, LoadTurnsLineBreaksIntoLf) {
  TempFolder Folder;
  WriteAll(Folder.Path / "r.txt", "a\r\nb\rc\n\r\n");
  std::string Text;
  ASSERT_TRUE(LoadTextFile(Folder.Path / "r.txt", Text));
  EXPECT_EQ(Text, "a\nb\nc\n\n");
  EXPECT_FALSE(LoadTextFile(Folder.Path / "none.txt", Text));
}

// Every line gets CRLF, including the last. A trailing LF ends the last line instead of adding an
// empty one, while "a\n\n" keeps its empty line as "a\r\n\r\n".
TEST(ResultsFile, CrLfAfterEveryLine) {
  const std::pair<const char *, const char *> Cases[] = {
      {"", ""},
      {"1+2=3", "1+2=3\r\n"},
      {"1+2=3\n", "1+2=3\r\n"},
      {"a\n\nb", "a\r\n\r\nb\r\n"},
      {"a\n\n", "a\r\n\r\n"},
      {"\n", "\r\n"},
  };
  for (const auto &[Text, Bytes] : Cases)
    EXPECT_EQ(ResultsFileBytes(Text), Bytes) << Text;
}

// --- the saved page --------------------------------------------------------

class PageFile : public testing::Test {
protected:
  // The page, its copies numbered as the library names them, and a count of entries in the
  // fixture's folder.
  fs::path Page() const { return Folder.Path / "计算结果.txt"; }
  fs::path Beside(int n) const {
    return Folder.Path / ("计算结果 (" + std::to_string(n) + ").txt");
  }
  size_t Files() const {
    return static_cast<size_t>(std::distance(
        fs::directory_iterator(Folder.Path), fs::directory_iterator()));
  }
  TempFolder Folder;
};

// Saving the loaded text unchanged writes nothing, so an LF-only page is not converted to CRLF.
TEST_F(PageFile, UnchangedTextIsNotWritten) {
  WriteAll(Page(), "1+1=2\n"); // LF only: rewriting would change it
  TPageFile File(Page());
  File.Load();
  EXPECT_EQ(File.GetText(), "1+1=2\n");
  EXPECT_EQ(File.Save("1+1=2\n", true).Kind, TPageFile::TSaveKind::Nothing);
  EXPECT_EQ(ReadAll(Page()), "1+1=2\n");

  // Changed text replaces the page in CRLF form, and the folder still holds one file.
  const TPageFile::TSaveOutcome Saved = File.Save("1+1=2\n3", true);
  EXPECT_EQ(Saved.Kind, TPageFile::TSaveKind::Replace);
  EXPECT_EQ(ReadAll(Page()), "1+1=2\r\n3\r\n");
  EXPECT_EQ(Files(), 1u);
}

// Saving empty text over a missing page creates no file. Saving any text creates the page.
TEST_F(PageFile, MissingPageIsCreatedOrWritten) {
  TPageFile File(Page());
  File.Load();
  EXPECT_EQ(File.GetState(), TFileRead::TState::Missing);
  EXPECT_EQ(File.Save("", true).Kind, TPageFile::TSaveKind::Nothing);
  EXPECT_FALSE(fs::exists(Page()));
  EXPECT_EQ(File.Save("7", true).Kind, TPageFile::TSaveKind::Replace);
  EXPECT_EQ(ReadAll(Page()), "7\r\n");

  TPageFile Created(Folder.Path / "new.txt");
  Created.Load();
  ASSERT_TRUE(Created.CreateEmpty(nullptr));
  EXPECT_TRUE(fs::exists(Folder.Path / "new.txt"));
}

// Whatever keeps the page from being replaced, the text goes beside it
// and the page stays as it was.
TEST_F(PageFile, TextGoesBesideWhenThePageMayNotBeReplaced) {
  // Each way the page can be blocked maps to the reason Save reports.
  enum class Why { Shared, ChangedOnDisk, ReadOnly, Unreadable };
  const std::pair<Why, TPageFile::TBesideReason> Cases[] = {
      {Why::Shared, TPageFile::TBesideReason::Shared},
      {Why::ChangedOnDisk, TPageFile::TBesideReason::ChangedOnDisk},
      {Why::ReadOnly, TPageFile::TBesideReason::ReadOnly},
      {Why::Unreadable, TPageFile::TBesideReason::Unreadable},
  };
  for (const auto &[Case, Reason] : Cases) {
    TempFolder Own;
    const fs::path Path = Own.Path / "计算结果.txt";
    WriteAll(Path, "1\r\n");
    // Only the Unreadable case installs the hook, and it is reset right after Load so the later
    // reads and the save see the real file.
    std::optional<InjectedFault> Injected;
    if (Case == Why::Unreadable)
      Injected.emplace(Path, Fault::ReadError);
    TPageFile File(Path);
    File.Load();
    Injected.reset();
    if (Case == Why::ChangedOnDisk)
      WriteAll(Path, "2\r\n");
    if (Case == Why::ReadOnly)
      fs::permissions(Path, fs::perms(0444));
    const std::string Before = ReadAll(Path);
    const TPageFile::TSaveOutcome Saved =
        File.Save("1\nmine", Case != Why::Shared);
    EXPECT_EQ(Saved.Kind, TPageFile::TSaveKind::Beside);
    EXPECT_EQ(Saved.Reason, Reason);
    EXPECT_FALSE(Saved.Failed);
    // Copies are numbered from 2, so the first free name is "计算结果 (2).txt".
    EXPECT_EQ(Saved.Where, Own.Path / "计算结果 (2).txt");
    EXPECT_EQ(ReadAll(Saved.Where), "1\r\nmine\r\n");
    EXPECT_EQ(ReadAll(Path), Before);
  }
}

// A page that could not be read loads as empty text. Saving empty text still writes nothing, but
// any text goes to a copy beside the page and never over it.
TEST_F(PageFile, UnreadablePagesLoadEmptyAndStay) {
  for (const auto &[Kind, Name] : Faults) {
    if (Kind == Fault::NoPermission && RunningAsRoot())
      continue;
    TempFolder Own;
    const fs::path Path = Own.Path / "计算结果.txt";
    InjectedFault Injected(Path, Kind);
    TPageFile File(Path);
    File.Load();
    EXPECT_NE(File.GetState(), TFileRead::TState::Read) << Name;
    EXPECT_EQ(File.GetText(), "") << Name;
    EXPECT_EQ(File.Save("", true).Kind, TPageFile::TSaveKind::Nothing);
    const TPageFile::TSaveOutcome Saved = File.Save("5", true);
    // The hook is cleared before ReadAll so the copy can be checked.
    SetReadCall(nullptr);
    EXPECT_EQ(Saved.Kind, TPageFile::TSaveKind::Beside) << Name;
    EXPECT_EQ(ReadAll(Own.Path / "计算结果 (2).txt"), "5\r\n") << Name;
    EXPECT_TRUE(Kind != Fault::Folder || fs::is_directory(Path));
    EXPECT_TRUE(Kind != Fault::Fifo || fs::is_fifo(Path));
  }
}

// Both an existing copy (2) and a dangling link (3) count as taken, so the first save goes to (4).
// A second page object then finds (4) taken and uses (5).
TEST_F(PageFile, BesideNamesCountOnPastTakenOnes) {
  WriteAll(Page(), "1\r\n");
  WriteAll(Beside(2), "older");
  fs::create_symlink("nowhere", Beside(3));
  TPageFile File(Page());
  File.Load();
  EXPECT_EQ(File.Save("x", false).Where, Beside(4));
  TPageFile Other(Page());
  Other.Load();
  EXPECT_EQ(Other.Save("y", false).Where, Beside(5));
  EXPECT_EQ(ReadAll(Beside(2)), "older");
}

// A window saves many times: its text goes into one copy beside the page,
// written over while it holds what the window put there. A copy changed
// or removed by someone else is left alone and the text goes into a new
// one.
TEST_F(PageFile, OneCopyBesidePerWindow) {
  // The second save overwrites copy (2) because it still holds what this object wrote there.
  WriteAll(Page(), "1\r\n");
  TPageFile File(Page());
  File.Load();
  EXPECT_EQ(File.Save("1\n2", false).Where, Beside(2));
  EXPECT_EQ(File.Save("1\n23", false).Where, Beside(2));
  EXPECT_EQ(ReadAll(Beside(2)), "1\r\n23\r\n");
  // The same text again: where it is, without writing (a write would
  // rename a new file into place).
  struct stat Before {
  }, After{};
  ASSERT_EQ(stat(Beside(2).c_str(), &Before), 0);
  const TPageFile::TSaveOutcome Same = File.Save("1\n23", false);
  ASSERT_EQ(stat(Beside(2).c_str(), &After), 0);
  EXPECT_EQ(After.st_ino, Before.st_ino);
  EXPECT_EQ(Same.Kind, TPageFile::TSaveKind::Beside);
  EXPECT_EQ(Same.Reason, TPageFile::TBesideReason::Shared);
  EXPECT_EQ(Same.Where, Beside(2));
  EXPECT_FALSE(Same.Failed);

  // Once copy (2) is edited by others, it no longer matches and is left alone, so the save goes to
  // (3).
  WriteAll(Beside(2), "edited\r\n");
  EXPECT_EQ(File.Save("1\n234", false).Where, Beside(3));
  EXPECT_EQ(ReadAll(Beside(2)), "edited\r\n");
  // With (3) removed, the same text is written again, because the copy that held it is gone.
  fs::remove(Beside(3));
  EXPECT_EQ(File.Save("1\n234", false).Where, Beside(3));
  EXPECT_EQ(ReadAll(Beside(3)), "1\r\n234\r\n");
  EXPECT_EQ(ReadAll(Page()), "1\r\n");
}

// Two undecodable bytes make the page one that was not read exactly.
TEST_F(PageFile, UndecodableBytesAreBackedUpBeforeReplacing) {
  const std::string Original = "1+1=2\r\n\x80\xff\xfe\r\n";
  WriteAll(Page(), Original);
  TPageFile File(Page());
  File.Load();
  ASSERT_TRUE(File.HadUndecodableBytes());
  // A backup that is already there with these bytes serves again.
  const fs::path Backup = File.KeepOriginal(nullptr);
  EXPECT_EQ(Backup, Folder.Path / "计算结果.txt.bak");
  EXPECT_EQ(File.KeepOriginal(nullptr), Backup);

  // A new object replacing the page reuses the matching backup and reports it through GetBackup.
  TPageFile Again(Page());
  Again.Load();
  const TPageFile::TSaveOutcome Saved = Again.Save("1+1=2", true);
  EXPECT_EQ(Saved.Kind, TPageFile::TSaveKind::Replace);
  EXPECT_EQ(Again.GetBackup(), Backup);
  EXPECT_EQ(ReadAll(Backup), Original);
  EXPECT_EQ(ReadAll(Page()), "1+1=2\r\n");

  // Another original gets a backup of its own.
  WriteAll(Page(), "\x80");
  TPageFile Third(Page());
  Third.Load();
  EXPECT_EQ(Third.KeepOriginal(nullptr), Folder.Path / "计算结果.txt.bak2");
}

// One line that is no UTF-8 makes ReadExactly false. Replacing the page then first keeps its
// earlier bytes in ".bak".
TEST_F(PageFile, MixedLinesAreBackedUpBeforeReplacing) {
  const std::string Original = "计算 ok\r\nM\xFCller\r\n";
  WriteAll(Page(), Original);
  TPageFile File(Page());
  File.Load();
  EXPECT_EQ(File.GetText(), "计算 ok\nM黮ler\n");
  EXPECT_FALSE(File.ReadExactly());
  EXPECT_EQ(File.Save("计算 ok\nMüller\n", true).Kind,
            TPageFile::TSaveKind::Replace);
  EXPECT_EQ(File.GetBackup(), Folder.Path / "计算结果.txt.bak");
  EXPECT_EQ(ReadAll(File.GetBackup()), Original);
  EXPECT_EQ(ReadAll(Page()), "计算 ok\r\nMüller\r\n");
}

// Backups and copies beside have the page's mode: a private page stays
// private (and a copy is readable by its owner).
TEST_F(PageFile, CopiesHaveThePagesMode) {
  // A fixed umask keeps the expected modes from depending on the umask of whoever runs the tests.
  // umask returns the old value, which is put back at the end.
  const mode_t Umask = umask(022);
  for (const int Mode : {0600, 0400, 0640}) {
    TempFolder Own;
    const fs::path Path = Own.Path / "计算结果.txt";
    // The byte that is no text gives KeepOriginal something to back up.
    WriteAll(Path, "1\r\n\x80\r\n");
    fs::permissions(Path, fs::perms(Mode));
    TPageFile File(Path);
    File.Load();
    const fs::path Backup = File.KeepOriginal(nullptr);
    ASSERT_FALSE(Backup.empty());
    const TPageFile::TSaveOutcome Saved = File.Save("2", false);
    ASSERT_EQ(Saved.Kind, TPageFile::TSaveKind::Beside);
    for (const fs::path &Copy : {Backup, Saved.Where})
      EXPECT_EQ(static_cast<int>(fs::status(Copy).permissions()), Mode)
          << Copy << " of a page of mode " << std::oct << Mode;
    const fs::path Chosen = Own.Path / "chosen.txt";
    // WriteCopy to a path the user chose also takes the page's mode.
    ASSERT_TRUE(File.WriteCopy(Chosen, "3", nullptr));
    EXPECT_EQ(static_cast<int>(fs::status(Chosen).permissions()), Mode);
  }
  umask(Umask);
}

// Process 999999999's leftovers: a copy equal to the page and an empty one are removed, while one
// with other content is kept as copy (2) and returned. The leftover of this live process stays.
TEST_F(PageFile, LeftoversOfAnInterruptedSaveAreCleanedUp) {
  // Pid 999999999 is beyond any pid_max: its process is gone.
  WriteAll(Page(), "1\r\n");
  WriteAll(Folder.Path / "计算结果.txt.tmp999999999-0", "1\r\n");
  WriteAll(Folder.Path / "计算结果.txt.tmp999999999-1", "");
  WriteAll(Folder.Path / "计算结果.txt.tmp999999999-2", "1\r\n2\r\n");
  const fs::path Running =
      Folder.Path / ("计算结果.txt.tmp" + std::to_string(getpid()) + "-0");
  WriteAll(Running, "busy");
  WriteAll(Folder.Path / "配置.ini.tmp999999999-7", "[结果]\n");
  TPageFile File(Page());
  File.Load();
  const std::vector<fs::path> Kept = File.CleanLeftovers();
  ASSERT_EQ(Kept.size(), 1u);
  EXPECT_EQ(Kept[0], Beside(2));
  EXPECT_EQ(ReadAll(Beside(2)), "1\r\n2\r\n");
  // The settings file's cleanup removes its own one leftover and reports the count.
  EXPECT_EQ(RemoveLeftoverTemporaries(Folder.Path / "配置.ini"), 1);
  EXPECT_EQ(Files(), 3u); // the page, the one kept, the running save's
  EXPECT_TRUE(fs::exists(Running));
  EXPECT_FALSE(fs::exists(Folder.Path / "计算结果.txt.tmp999999999-0"));
}

// Writes that see the mode of the file they write, or find the disk full.
mode_t WrittenMode = 0;
// Records the mode of the file being written through fstat, then performs the real write.
long WriteNotingTheMode(int Fd, const void *Buffer, unsigned long Size) {
  struct stat Status {};
  fstat(Fd, &Status);
  WrittenMode = Status.st_mode & 07777;
  return write(Fd, Buffer, Size);
}
// Every write fails with ENOSPC, as on a full disk.
long WriteToAFullDisk(int, const void *, unsigned long) {
  errno = ENOSPC;
  return -1;
}
// Installs a write hook for one scope and clears it on leaving.
struct WriteCallFor {
  explicit WriteCallFor(TWriteCall Call) { SetWriteCall(Call); }
  ~WriteCallFor() { SetWriteCall(nullptr); }
};

// The temporary file has the page's mode from the start: a page of mode
// 0600 is never readable by others, not even while it is being saved.
TEST_F(PageFile, TemporaryFileHasThePagesMode) {
  // WrittenMode holds the mode at the last write of the save, which must already equal the page's
  // mode.
  WriteAll(Page(), "1\r\n");
  for (const fs::perms Mode : {fs::perms(0600), fs::perms(0640)}) {
    fs::permissions(Page(), Mode);
    TPageFile File(Page());
    File.Load();
    const WriteCallFor Noting(WriteNotingTheMode);
    ASSERT_EQ(File.Save(File.GetText() + "2", true).Kind,
              TPageFile::TSaveKind::Replace);
    EXPECT_EQ(WrittenMode, static_cast<mode_t>(Mode));
  }
}

// The braces end the hook before the checks, so ReadAll and the directory count see the real disk.
TEST_F(PageFile, FullDiskKeepsThePageAndSaysWhy) {
  WriteAll(Page(), "1\r\n");
  TPageFile File(Page());
  File.Load();
  TPageFile::TSaveOutcome Saved;
  {
    const WriteCallFor Full(WriteToAFullDisk);
    Saved = File.Save("1\n2", true);
  }
  EXPECT_TRUE(Saved.Failed);
  EXPECT_NE(Saved.Error.find(std::strerror(ENOSPC)), std::string::npos)
      << Saved.Error;
  EXPECT_EQ(ReadAll(Page()), "1\r\n");
  EXPECT_EQ(Files(), 1u); // no temporary file, no empty file beside
}

// A folder that refuses new files (a create call that fails stands for
// it): the page is written in place, its inode and mode kept; when that
// fails too, the page holds what it held.
int RefuseToCreate(const char *, int, unsigned) {
  errno = EACCES;
  return -1;
}
// Installs a create hook for one scope and clears it on leaving.
struct CreateCallFor {
  explicit CreateCallFor(TCreateCall Call) { SetCreateCall(Call); }
  ~CreateCallFor() { SetCreateCall(nullptr); }
};

// Creating beside fails with an EACCES message. Save still replaces, writing in place, so the
// inode and mode 0640 stay and no second file appears.
TEST_F(PageFile, FolderThatRefusesNewFilesGetsThePageInPlace) {
  WriteAll(Page(), "1\r\n");
  fs::permissions(Page(), fs::perms(0640));
  struct stat Before {};
  ASSERT_EQ(stat(Page().c_str(), &Before), 0);
  TPageFile File(Page());
  File.Load();
  const CreateCallFor Refusing(RefuseToCreate);
  std::string Error;
  EXPECT_FALSE(CanCreateBeside(Page(), &Error));
  EXPECT_NE(Error.find(std::strerror(EACCES)), std::string::npos) << Error;
  const TPageFile::TSaveOutcome Saved = File.Save("1\n2", true);
  EXPECT_EQ(Saved.Kind, TPageFile::TSaveKind::Replace) << Saved.Error;
  EXPECT_EQ(ReadAll(Page()), "1\r\n2\r\n");
  struct stat After {};
  ASSERT_EQ(stat(Page().c_str(), &After), 0);
  EXPECT_EQ(After.st_ino, Before.st_ino);
  EXPECT_EQ(After.st_mode & 07777, 0640u);
  EXPECT_EQ(Files(), 1u);
  {
    const WriteCallFor Full(WriteToAFullDisk);
    // The longer text would have to grow the file in place. With every write failing, Save reports
    // Failed and the page keeps its earlier two lines.
    EXPECT_TRUE(File.Save("1\n2\n3 and a longer line", true).Failed);
  }
  EXPECT_EQ(ReadAll(Page()), "1\r\n2\r\n");
}

// --- undo ring -------------------------------------------------------------

// An editor of plain text with a caret, a selection and a scroll position.
class FakeEditor : public TEditorOperations {
public:
  std::string Text;
  int SelStart = 0, SelLength = 0, FirstVisible = 0, Paused = 0;

  int CaretLine() const override { return 0; }
  std::string GetLine(int) const override { return Text; }
  void SetLine(int, const std::string &Line) override { Text = Line; }
  void InsertLineAfter(int, const std::string &) override {}
  void AppendLine(const std::string &) override {}
  std::string GetText() const override { return Text; }
  void SetText(const std::string &Value) override {
    Text = Value;
    SelStart = SelLength = FirstVisible = 0;
  }
  int GetSelStart() const override { return SelStart; }
  void SetSelStart(int Position) override {
    SelStart = Position;
    SelLength = 0;
  }
  int GetSelLength() const override { return SelLength; }
  void SetSelLength(int Length) override { SelLength = Length; }
  int GetFirstVisibleLine() const override { return FirstVisible; }
  void ScrollLines(int Count) override { FirstVisible += Count; }
  void SuspendPaint() override { ++Paused; }
  void ResumePaint() override { --Paused; }

  // Inserts at the caret, ignoring any selection, and moves the caret past the inserted
  // characters.
  void Type(const std::string &Characters) {
    Text.insert(static_cast<size_t>(SelStart), Characters);
    SelStart += static_cast<int>(Characters.size());
  }
};

class UndoRing : public ::testing::Test {
protected:
  // Twelve slots. A failed Init stops the test before the ring is used.
  void SetUp() override { ASSERT_TRUE(Ring.Init(12)); }
  // Takes snapshots of the texts "0", "1", ...
  void Snapshots(int Count) {
    for (int i = 0; i < Count; ++i) {
      Editor.Text = std::to_string(i);
      ASSERT_TRUE(Ring.Save(Editor));
    }
    Editor.Text = "now";
  }
  TUndoRing Ring;
  FakeEditor Editor;
};

// The undo first saves "1+2 3" as it stands, so the redo can bring it back with the caret at 5.
TEST_F(UndoRing, UndoThenRedoAroundASpace) {
  Editor.Type("1+2");
  Ring.Save(Editor); // the space's key-down
  Editor.Type(" ");
  Editor.Type("3");
  ASSERT_TRUE(Ring.Restore(Editor, true));
  EXPECT_EQ(Editor.Text, "1+2");
  EXPECT_EQ(Editor.SelStart, 3);
  ASSERT_TRUE(Ring.Restore(Editor, false));
  EXPECT_EQ(Editor.Text, "1+2 3");
  EXPECT_EQ(Editor.SelStart, 5);
  EXPECT_EQ(Editor.Paused, 0);
}

TEST_F(UndoRing, RestoresScrollAndSelection) {
  Editor.Text = "a\nb\nc\nd";
  Editor.FirstVisible = 2;
  Editor.SelStart = 4;
  Editor.SelLength = 3;
  Ring.Save(Editor);
  Editor.SetText("other");
  Ring.Restore(Editor, true);
  EXPECT_EQ(Editor.Text, "a\nb\nc\nd");
  EXPECT_EQ(Editor.FirstVisible, 2);
  EXPECT_EQ(Editor.SelStart, 4);
  EXPECT_EQ(Editor.SelLength, 3);
}

// Redo on a fresh ring returns true without saving. Undo saves "x" and shows it again, since
// nothing older exists.
TEST_F(UndoRing, NothingToUndoOrRedoOnAFreshRing) {
  Editor.Text = "x";
  EXPECT_TRUE(Ring.Restore(Editor, false));
  EXPECT_EQ(Ring.GetUndoPos(), 0) << "redo takes no snapshot";
  EXPECT_TRUE(Ring.Restore(Editor, true));
  EXPECT_EQ(Editor.Text, "x");
  EXPECT_EQ(Ring.GetUndoPos(), 1) << "undo saved the current state";
  EXPECT_EQ(Ring.GetUndoSteps(), 1);
}

// The undo first saves "now" into one of the 12 slots, so 11 steps reach "19" down to "9". A
// twelfth step leaves "9" in place.
TEST_F(UndoRing, ElevenStepsBackAfterTwentySnapshots) {
  Snapshots(20);
  for (int Step = 1; Step <= 11; ++Step) {
    ASSERT_TRUE(Ring.Restore(Editor, true));
    EXPECT_EQ(Editor.Text, std::to_string(20 - Step)) << "step " << Step;
  }
  Ring.Restore(Editor, true); // the twelfth is refused
  EXPECT_EQ(Editor.Text, "9");
  EXPECT_EQ(Ring.GetUndoSteps(), 12);
}

// After the redo, undo resumes from the deepest point reached, giving "2" rather than "3".
TEST_F(UndoRing, UndoUndoRedoUndoGoesBackFromTheUndoSteps) {
  Snapshots(5);               // slots 0..4 hold "0".."4"
  Ring.Restore(Editor, true); // saves "now" in slot 5, shows "4"
  Ring.Restore(Editor, true); // "3"
  Ring.Restore(Editor, false);
  EXPECT_EQ(Editor.Text, "4");
  Ring.Restore(Editor, true); // UndoPos - 4: two behind "4"
  EXPECT_EQ(Editor.Text, "2");
}

// At the newest slot redo does nothing, and one undo from there goes back to "2".
TEST_F(UndoRing, RedoStopsAtTheNewestSlot) {
  Snapshots(3);
  Ring.Restore(Editor, true); // "2"
  Ring.Restore(Editor, true); // "1"
  Ring.Restore(Editor, false);
  Ring.Restore(Editor, false);
  EXPECT_EQ(Editor.Text, "now");
  Ring.Restore(Editor, false); // already the newest
  EXPECT_EQ(Editor.Text, "now");
  EXPECT_EQ(Ring.GetUndoSteps(), 1);
  EXPECT_EQ(Ring.GetRedoSteps(), 0);
  Ring.Restore(Editor, true);
  EXPECT_EQ(Editor.Text, "2");
}

// A Save after an undo cuts off what was ahead, so the redo leaves "changed" as it is.
TEST_F(UndoRing, SnapshotEndsTheRedoSequence) {
  Snapshots(3);
  Ring.Restore(Editor, true);
  Ring.Save(Editor); // e.g. Copy
  Editor.Text = "changed";
  Ring.Restore(Editor, false);
  EXPECT_EQ(Editor.Text, "changed");
}

// Enter takes two equal snapshots; the user's steps pass over the second.
TEST_F(UndoRing, EveryVisibleStepChangesTheText) {
  // UndoRestoreChanged passes over snapshots equal to the shown text. Undo from "1=1\n2=2" shows
  // "1=1\n2", "1=1", then "1", skipping the duplicates.
  for (const char *Text : {"1", "1", "1=1", "1=1", "1=1\n2"}) {
    Editor.Text = Text;
    Ring.Save(Editor);
  }
  Editor.Text = "1=1\n2=2";
  const char *Undone[] = {"1=1\n2", "1=1", "1"};
  for (const char *Expected : Undone) {
    ASSERT_TRUE(UndoRestoreChanged(Ring, Editor, true));
    EXPECT_EQ(Editor.Text, Expected);
  }
  ASSERT_TRUE(UndoRestoreChanged(Ring, Editor, true)); // none older
  EXPECT_EQ(Editor.Text, "1");
  // The last redo finds nothing newer and leaves "1=1\n2=2" as it is.
  const char *Redone[] = {"1=1", "1=1\n2", "1=1\n2=2", "1=1\n2=2"};
  for (const char *Expected : Redone) {
    ASSERT_TRUE(UndoRestoreChanged(Ring, Editor, false));
    EXPECT_EQ(Editor.Text, Expected);
  }
  EXPECT_EQ(Editor.Paused, 0);
}

// When no snapshot differs, both directions report true and keep the text. A ring never
// initialized reports false.
TEST_F(UndoRing, NoDifferentTextChangesNothing) {
  Editor.Text = "same";
  Ring.Save(Editor);
  Ring.Save(Editor);
  ASSERT_TRUE(UndoRestoreChanged(Ring, Editor, true));
  EXPECT_EQ(Editor.Text, "same");
  ASSERT_TRUE(UndoRestoreChanged(Ring, Editor, false));
  EXPECT_EQ(Editor.Text, "same");
  TUndoRing Unused;
  EXPECT_FALSE(UndoRestoreChanged(Unused, Editor, true));
}

// Before Init every call fails, and a ring of zero slots cannot be made.
TEST(UndoRingState, UnusableBeforeInit) {
  TUndoRing Ring;
  FakeEditor Editor;
  EXPECT_FALSE(Ring.Save(Editor));
  EXPECT_FALSE(Ring.Restore(Editor, true));
  EXPECT_FALSE(Ring.Init(0));
}

// --- window placement ------------------------------------------------------

TEST(ScreenFit, WindowsOffTheScreensMoveOnto) {
  // A TRect is left, top, width, height, so the second screen spans x 1920 to 3200.
  const std::vector<TRect> Screens{{0, 0, 1920, 1040}, {1920, 0, 1280, 1024}};
  struct Case {
    // A window on no screen goes to the primary's bottom right: 1920−280=1640, 1040−330=710. One
    // mostly on the second screen is pulled inside it: 3200−280=2920, 1024−330=694.
    TRect Window, Expected;
  } Cases[] = {
      {{457, 200, 280, 330}, {457, 200, 280, 330}},    // fits: unchanged
      {{2000, 100, 280, 330}, {2000, 100, 280, 330}},  // on the second
      {{5000, 4000, 280, 330}, {1640, 710, 280, 330}}, // nowhere: primary
      {{-300, 100, 280, 330}, {0, 100, 280, 330}},     // partly left
      {{1700, 50, 280, 330}, {1640, 50, 280, 330}},    // mostly on the first
      {{3100, 900, 280, 330}, {2920, 694, 280, 330}},  // mostly on the second
      {{10, 10, 4000, 3000}, {0, 0, 1920, 1040}},      // larger than a screen
  };
  for (const Case &c : Cases) {
    const TRect Fitted = FitOnScreens(c.Window, Screens);
    EXPECT_EQ(Fitted, c.Expected) << c.Window.Left << "," << c.Window.Top;
  }
  // With no screens, the window is returned unchanged.
  EXPECT_EQ(FitOnScreens({5000, 0, 10, 10}, {}), (TRect{5000, 0, 10, 10}));
}

// Any integer of the settings file is a place: the sums never overflow.
TEST(ScreenFit, ExtremeValuesFromTheSettingsFile) {
  // The far screen ends exactly at INT_MAX, so a window mostly on it is placed at Max−200.
  constexpr int Max = std::numeric_limits<int>::max();
  constexpr int Min = std::numeric_limits<int>::min();
  const std::vector<TRect> Screens{{0, 0, 1920, 1040},
                                   {Max - 1000, 0, 1000, 1000}};
  struct Case {
    TRect Window, Expected;
  } Cases[] = {
      // Mostly on the far screen: wrapped sums used to pick the primary.
      {{Max - 100, 10, 200, 100}, {Max - 200, 10, 200, 100}},
      {{Max, Max, Max, Max}, {0, 0, 1920, 1040}},
      {{Min, Min, Max, Max}, {0, 0, 1920, 1040}},
      {{Min, 0, Min, Min}, {0, 0, 1, 1}},
      {{Max, 0, 100, 100}, {1820, 0, 100, 100}},
  };
  for (const Case &c : Cases) {
    const TRect Fitted = FitOnScreens(c.Window, Screens);
    EXPECT_EQ(Fitted, c.Expected) << c.Window.Left << "," << c.Window.Top;
  }
  // A screen with no area never leaves a window outside the range.
  const TRect Fitted = FitOnScreens({5, 5, 50, 50}, {{Max, Max, 0, 0}});
  EXPECT_EQ(Fitted, (TRect{Max, Max, 1, 1}));
}

// --- key translation -------------------------------------------------------

TEST(KeyTranslation, FourModes) {
  // Laptop mode turns '=' into '+' and the brackets into '*' and '/'. Signs mode then shows '*'
  // and '/' as the times and divide signs. Digits and code 13 pass through unchanged.
  struct Case {
    bool Laptop, Signs;
    char32_t Equal, Close, Open, Star, Slash;
  } Cases[] = {
      {true, true, U'+', TimesSign, DivideSign, TimesSign, DivideSign},
      {true, false, U'+', U'*', U'/', U'*', U'/'},
      {false, true, U'=', U']', U'[', TimesSign, DivideSign},
      {false, false, U'=', U']', U'[', U'*', U'/'},
  };
  for (const Case &c : Cases) {
    EXPECT_EQ(TranslateKey(U'=', c.Laptop, c.Signs), c.Equal);
    EXPECT_EQ(TranslateKey(U']', c.Laptop, c.Signs), c.Close);
    EXPECT_EQ(TranslateKey(U'[', c.Laptop, c.Signs), c.Open);
    EXPECT_EQ(TranslateKey(U'*', c.Laptop, c.Signs), c.Star);
    EXPECT_EQ(TranslateKey(U'/', c.Laptop, c.Signs), c.Slash);
    EXPECT_EQ(TranslateKey(U'7', c.Laptop, c.Signs), U'7');
    EXPECT_EQ(TranslateKey(13, c.Laptop, c.Signs), 13u);
  }
}

// --- one line --------------------------------------------------------------

// A runner that hands out prepared results instead of running the code.
struct ScriptedRunner {
  // Results are handed out in order. at() throws if EvaluateText runs more times than scripted,
  // which fails the test. The lambda captures this, so the runner must not outlive its script.
  std::vector<TRunResult> Results;
  int Calls = 0;
  TRunner Runner() {
    return
        [this](TCompile &) { return Results.at(static_cast<size_t>(Calls++)); };
  }
};

// The first run decides the format and the second supplies the value. 2.5 first means fixed
// format, so 3.0 shows as "3.00". 2.0 first means general format, so 2.25 shows as "2.25". With 0
// decimals only one run happens.
TEST(EvaluateText, SecondRunIsFormattedAsTheFirstRunDecides) {
  struct Case {
    int Decimals;
    std::vector<TRunResult> Runs;
    const char *Text;
  } Cases[] = {
      {0, {{2.5, TRunFault::None}}, "2.5"},
      {2, {{2.5, TRunFault::None}, {3.0, TRunFault::None}}, "3.00"},
      {2, {{2.0, TRunFault::None}, {2.25, TRunFault::None}}, "2.25"},
      {2, {{Inf, TRunFault::None}, {Inf, TRunFault::None}}, "INF"},
  };
  for (Case &c : Cases) {
    ScriptedRunner Script{c.Runs};
    const TLineOutcome Outcome =
        EvaluateText("RND(1)", c.Decimals, ".", Script.Runner());
    EXPECT_EQ(Outcome.Kind, TLineKind::Value);
    EXPECT_EQ(Outcome.Text, c.Text);
    EXPECT_EQ(Script.Calls, static_cast<int>(c.Runs.size()));
  }
}

// Whichever run faults, the outcome carries that fault and no text, and evaluation stops there
// (Calls is index+1).
TEST(EvaluateText, AFaultInEitherRunWritesNothing) {
  for (size_t FaultyRun : {0u, 1u}) {
    ScriptedRunner Script{{{2.5, TRunFault::None}, {2.5, TRunFault::None}}};
    Script.Results[FaultyRun].Fault = TRunFault::Overflow;
    const TLineOutcome Outcome = EvaluateText("X*2", 2, ".", Script.Runner());
    EXPECT_EQ(Outcome.Kind, TLineKind::Fault);
    EXPECT_EQ(Outcome.Fault, TRunFault::Overflow);
    EXPECT_EQ(Outcome.Text, "");
    EXPECT_EQ(Script.Calls, static_cast<int>(FaultyRun) + 1);
  }
}

// Empty lines and lines starting with ';' are skipped without calling the runner.
TEST(EvaluateText, EmptyLinesAndNotesAreNotCompiled) {
  for (const char *Line : {"", ";1+1", ";"}) {
    ScriptedRunner Script;
    EXPECT_EQ(EvaluateText(Line, 0, ".", Script.Runner()).Kind,
              TLineKind::Skipped);
    EXPECT_EQ(Script.Calls, 0);
  }
}

TEST(EvaluateText, SignsBecomeOperators) {
  EXPECT_EQ(ReplaceSigns("2×3÷4×1"), "2*3/4*1");
}

// Needs the whole compiler.
TEST(EvaluateText, EndToEnd) {
  struct Case {
    const char *Line;
    int Decimals;
    TLineKind Kind;
    const char *Text;
  } Cases[] = {
      {"1+2", 2, TLineKind::Value, "3"},
      {"10/4", 2, TLineKind::Value, "2.50"},
      {"2×3÷4", 0, TLineKind::Value, "1.5"},
      {"   ", 0, TLineKind::Value, "0"},
      {"Arr(3)+Arr(1023)+1", 0, TLineKind::Value, "1"},
      {"ARCTANH(1)", 2, TLineKind::Value, "INF"},
      {"1/0", 2, TLineKind::Error, ""},
      {"1+2=3", 0, TLineKind::Value, "1"},
      {"1+", 0, TLineKind::Error, ""},
      {"1/X", 0, TLineKind::Fault, ""},
      {"Arr(1024)", 0, TLineKind::Fault, ""},
  };
  for (const Case &c : Cases) {
    const TLineOutcome Outcome = EvaluateText(c.Line, c.Decimals);
    EXPECT_EQ(Outcome.Kind, c.Kind) << c.Line;
    // An error's text is the compiler's own message for its code.
    if (c.Kind == TLineKind::Error)
      EXPECT_EQ(Outcome.Text, TCompile::GetErrorGB(Outcome.ErrorCode));
    else
      EXPECT_EQ(Outcome.Text, c.Text) << c.Line;
  }
  EXPECT_EQ(EvaluateText("Arr(1024)", 0).Fault, TRunFault::BadAddress);
  EXPECT_EQ(EvaluateText("1/X", 0).Fault, TRunFault::DivisionByZero);
}

// --- the column of a compile error ------------------------------------------

// The compiler's byte offset in its text, mapped back to a character of the
// line the user typed: "×" and "÷" are one byte there, a Chinese character
// three bytes and one column.
TEST(ErrorColumn, ByteOffsetOfTheStoredTextToACharacterOfTheLine) {
  // Columns count characters from 1, and 0 means unknown. In "面积×(2", '(' sits at byte 7 of the
  // stored text (3+3+1) and is the fourth character of the line. An offset of −1, one at the end,
  // or one past a place where the stored text differs from the line gives 0.
  const struct {
    const char *Line, *Stored;
    int32_t Offset;
    int Column;
  } Cases[] = {
      {"1+2#3", "1+2#3", 3, 4},
      {"1×2#3", "1*2#3", 3, 4},
      {"8÷(2", "8/(2", 2, 3},
      {"面积×(2", "面积*(2", 7, 4},
      {"x÷2 {注释} (1", "x/2 {注释} (1", 13, 10},
      {"(1+2 // 说明×", "(1+2 // 说明*", 0, 1},
      {"面(", "面(", 1, 1},     // inside a character: that character
      {"(1+r", "(1+2.5", 0, 1}, // rewritten only after the place
      // not known, or the stored text is not the line there
      {"1+(2", "1+(2", -1, 0},
      {"1+(2", "1+(2", 4, 0},
      {"r×(2", "2.5*(2", 4, 0},
      {"1×(2", "1×(2", 4, 0},
      {"", "", 0, 0},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(ErrorColumn(Case.Line, Case.Stored, Case.Offset), Case.Column)
        << Case.Line << " @" << Case.Offset;
}

// Through the compiler: the column the page gives for a line.
TEST(ErrorColumn, OfLinesEvaluatedOnThePage) {
  // Each line gets a fresh scope so no line sees another's state. "2×(3+4" reports column 3, its
  // unclosed parenthesis.
  const struct {
    const char *Line;
    int Column;
  } Cases[] = {
      {"2×(3+4", 3}, {"(1÷2)×3)", 8}, {"sin(x)÷2)", 9}, {"1+2", 0}, // no error
      {"1+*2", 0}, // the place is not known
  };
  for (const auto &Case : Cases) {
    TPageScope Scope;
    const TPageOutcome Outcome = EvaluatePageLine(Scope, Case.Line, 0);
    EXPECT_EQ(Outcome.ErrorColumn, Case.Column) << Case.Line;
  }
}

// --- integral progress -----------------------------------------------------

// Progress follows the first integral of the compiled text, when its
// limits are constants that differ.
TEST(IntegralProgress, FirstIntegralWithConstantLimits) {
  // Limits may be constant expressions such as 1+1, PI or MAX(0,1), and may run downward. Equal
  // limits, a variable limit or an integral inside a limit give no progress, while an integral in
  // the integrand still lets the outer one be followed.
  struct Case {
    const char *Line;
    bool Readable;
    double From, To;
  } Cases[] = {
      {"FF(0,1,X,X*X)", true, 0, 1},
      {"2+ff(1+1, PI, T, 50, SIN(T))", true, 2, 3.141592653589793},
      {"FF(MAX(0,1),2,X,X)", true, 1, 2},
      {"FF(3,-1,X,X)", true, 3, -1},
      {"FF(1,1,X,X)", false, 0, 0},
      {"FF(0,Y,X,X)", false, 0, 0},
      {"FF(FF(0,1,X,X),2,Y,Y)", false, 0, 0},
      {"FF(0,1,X,FF(0,X,Y,Y))", true, 0, 1},
      {"OFF(0,1,X,X)", false, 0, 0},
      {"1+2", false, 0, 0},
  };
  for (const Case &c : Cases) {
    TCompile Compiler;
    Compiler.SetText(c.Line, "", true);
    TIntegralProgress Progress;
    EXPECT_EQ(Progress.Prepare(Compiler), c.Readable) << c.Line;
    EXPECT_EQ(Progress.IsReadable(), c.Readable) << c.Line;
    // An unreadable progress reports −1.
    if (!c.Readable) {
      EXPECT_EQ(Progress.Fraction(), -1.0) << c.Line;
      continue;
    }
    // The loop's cell at a quarter of the way, then past the end.
    PTCmxFloat Cell = Compiler.GetIntegrals().front().Variable;
    *Cell = c.From + (c.To - c.From) / 4;
    // For FF(3,-1), the cell holds 3 + (−4)/4 = 2, which is a quarter of the way.
    EXPECT_DOUBLE_EQ(Progress.Fraction(), 0.25) << c.Line;
    *Cell = c.To + (c.To - c.From);
    // Past the end the fraction is clamped to 1.
    EXPECT_EQ(Progress.Fraction(), 1.0) << c.Line;
  }
  // A failed compilation has no integral to follow.
  TCompile Compiler;
  // An unclosed call fails to compile, so Prepare has nothing to follow.
  Compiler.SetText("FF(0,1,X,X", "", true);
  TIntegralProgress Progress;
  EXPECT_FALSE(Progress.Prepare(Compiler));
}

// --- language --------------------------------------------------------------

TEST(Language, NamesThatForceOne) {
  // Case and surrounding spaces are ignored, and a region or encoding after '_', '-' or '.' is
  // allowed. Longer words such as "zhx" or "eng", other languages and "auto" force nothing.
  const std::optional<TLanguage> Chinese = TLanguage::Chinese;
  const std::optional<TLanguage> English = TLanguage::English;
  const std::optional<TLanguage> None;
  const std::pair<const char *, std::optional<TLanguage>> Cases[] = {
      {"zh", Chinese},
      {"ZH", Chinese},
      {" zh_CN ", Chinese},
      {"zh-TW", Chinese},
      {"zh_CN.UTF-8", Chinese},
      {"chinese", Chinese},
      {"en", English},
      {"en_GB", English},
      {"English", English},
      {"", None},
      {"auto", None},
      {"de", None},
      {"zhx", None},
      {"eng", None},
      {"中文", None},
  };
  for (const auto &[Name, Language] : Cases)
    EXPECT_EQ(ParseLanguageName(Name), Language) << '"' << Name << '"';
}

TEST(Language, FirstChineseOrEnglishUiLanguageDecides) {
  // Names of other languages are passed over and the first Chinese or English one decides. With
  // none, the result is English.
  const std::pair<std::vector<std::string>, TLanguage> Cases[] = {
      {{"zh-CN", "zh-Hans-CN", "zh"}, TLanguage::Chinese},
      {{"zh-TW", "zh-Hant-TW"}, TLanguage::Chinese},
      {{"de", "de-Latn-DE", "de-DE", "zh-CN", "zh"}, TLanguage::Chinese},
      {{"en-US", "en-Latn-US", "en"}, TLanguage::English},
      {{"en", "zh-CN"}, TLanguage::English},
      {{"de-DE", "de"}, TLanguage::English},
      {{"C"}, TLanguage::English},
      {{}, TLanguage::English},
  };
  for (const auto &[Names, Language] : Cases)
    EXPECT_EQ(LanguageOfLocale(Names), Language)
        << (Names.empty() ? "none" : Names.front());
}

// --- help text -------------------------------------------------------------

// The functions a help text names: every "name()" in it.
std::vector<std::string>
ListedFunctions(std::span<const std::string_view> Lines) {
  // Matches a letter, then letters or digits, then a literal "()". Group 1 is the name. Being
  // static, it is compiled once.
  static const std::regex Call("([A-Za-z][A-Za-z0-9]*)\\(\\)");
  std::vector<std::string> Names;
  for (std::string_view Line : Lines) {
    // sregex_iterator needs the iterators of a std::string, so each view is copied into one.
    const std::string Text(Line);
    for (auto It = std::sregex_iterator(Text.begin(), Text.end(), Call);
         It != std::sregex_iterator(); ++It)
      Names.push_back((*It)[1]);
  }
  return Names;
}

// Each listed name is compiled with 0.5 as its argument and must give error code 0. The first help
// line labels which language a failure came from.
TEST(HelpText, EveryListedFunctionCompiles) {
  for (const std::span<const std::string_view> Lines :
       {std::span<const std::string_view>(HelpLines),
        std::span<const std::string_view>(HelpLinesEnglish)}) {
    const std::vector<std::string> Names = ListedFunctions(Lines);
    EXPECT_GE(Names.size(), 15u) << Lines.front();
    for (const std::string &Name : Names) {
      TCompile Compiler;
      Compiler.SetText(Name + "(0.5)", "", true);
      EXPECT_EQ(Compiler.GetErrorCode(), 0)
          << Lines.front() << ": " << Name << "()";
    }
  }
}

TEST(HelpText, BothLanguagesListTheSameFunctions) {
  // Both help texts must name the same functions in the same order.
  EXPECT_EQ(ListedFunctions(HelpLines), ListedFunctions(HelpLinesEnglish));
}
