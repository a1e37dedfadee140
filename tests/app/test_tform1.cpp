// The calculator window driven by key events on the offscreen platform.
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDialog>
#include <QGroupBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLockFile>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <cerrno>
#include <clocale>
#include <memory>
#include <span>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/help_text.h"
#include "core/line_evaluation.h"
#include "core/settings_keys.h"
#include "core/text_codec.h"
#include "gui/find_dialog.h"
#include "gui/language.h"
#include "gui/memo.h"
#include "gui/page_completer.h"
#include "gui/page_highlighter.h"
#include "gui/status_label.h"
#include "gui/tform1.h"
#include "tcompile/TCompile.h"

namespace {

QString Message(int Code) {
  return QString::fromStdString(TCompile::GetErrorGB(Code));
}

QByteArray ReadBytes(const QString &File) {
  QFile In(File);
  return In.open(QIODevice::ReadOnly) ? In.readAll() : QByteArray();
}

void WriteBytes(const QString &File, const QByteArray &Bytes) {
  QFile Out(File);
  QVERIFY(Out.open(QIODevice::WriteOnly));
  Out.write(Bytes);
}

using TOverrides = std::vector<std::pair<TSettingKey, std::string>>;

// A read(2) that fails with EIO for one file and reads every other.
QByteArray FailingFile;
long ReadFailingFor(int Fd, void *Buffer, unsigned long Size) {
  const QByteArray Proc = "/proc/self/fd/" + QByteArray::number(Fd);
  char Link[4096];
  const ssize_t Length = readlink(Proc.constData(), Link, sizeof Link);
  if (Length > 0 && QByteArray(Link, Length) == FailingFile) {
    errno = EIO;
    return -1;
  }
  return read(Fd, Buffer, Size);
}

// A write(2) that fails with WriteError for the files whose names start
// with FailingFolder and writes every other.
QByteArray FailingFolder;
int WriteError = ENOSPC;
long WriteFailingIn(int Fd, const void *Buffer, unsigned long Size) {
  const QByteArray Proc = "/proc/self/fd/" + QByteArray::number(Fd);
  char Link[4096];
  const ssize_t Length = readlink(Proc.constData(), Link, sizeof Link);
  if (Length > 0 && QByteArray(Link, Length).startsWith(FailingFolder)) {
    errno = WriteError;
    return -1;
  }
  return write(Fd, Buffer, Size);
}

// The ways a file can refuse to be read.
enum class TFault { Folder, Fifo, ReadError, NoPermission };

// Makes File a fault that holds Bytes where it is a file at all.
void MakeFault(const QString &File, TFault Fault, const QByteArray &Bytes) {
  const QByteArray Name = QFile::encodeName(File);
  switch (Fault) {
  case TFault::Folder:
    QVERIFY(QDir().mkdir(File));
    break;
  case TFault::Fifo:
    QCOMPARE(mkfifo(Name.constData(), 0644), 0);
    break;
  case TFault::ReadError:
    WriteBytes(File, Bytes);
    FailingFile = Name;
    SetReadCall(ReadFailingFor);
    break;
  case TFault::NoPermission:
    WriteBytes(File, Bytes);
    QVERIFY(QFile::setPermissions(File, {}));
    break;
  }
}

// What is at File now: its bytes, or the kind of thing it is.
QByteArray Describe(const QString &File) {
  struct stat Status {};
  if (lstat(QFile::encodeName(File).constData(), &Status) != 0)
    return "missing";
  if (S_ISDIR(Status.st_mode))
    return "folder";
  if (S_ISFIFO(Status.st_mode))
    return "fifo";
  QFile::setPermissions(File, QFile::ReadOwner | QFile::WriteOwner);
  return ReadBytes(File);
}

mode_t ModeOf(const QString &File) {
  struct stat Status {};
  stat(QFile::encodeName(File).constData(), &Status);
  return Status.st_mode & 07777;
}

ino_t InodeOf(const QString &File) {
  struct stat Status {};
  stat(QFile::encodeName(File).constData(), &Status);
  return Status.st_ino;
}
QStringList FromLines(std::span<const std::string_view> Lines) {
  QStringList Texts;
  for (std::string_view Line : Lines)
    Texts << QString::fromUtf8(Line.data(),
                               static_cast<qsizetype>(Line.size()));
  return Texts;
}

// Every caption of the window and of its find dialog, in a fixed order.
QStringList Captions(Tform1 &Form) {
  QStringList Texts{Form.windowTitle()};
  for (QToolButton *Button :
       {Form.ToolButton1, Form.ToolButton2, Form.ToolButton3, Form.ToolButton4})
    Texts << Button->text();
  Texts << Form.mmo1->toolTip();
  for (QGroupBox *Group : Form.TabSheet3->findChildren<QGroupBox *>())
    Texts << Group->title();
  for (QLabel *Label : Form.TabSheet3->findChildren<QLabel *>())
    Texts << Label->text();
  for (QCheckBox *Box : Form.TabSheet3->findChildren<QCheckBox *>())
    Texts << Box->text();
  for (QAction *Action : Form.EditorMenu->actions())
    if (!Action->isSeparator())
      Texts << Action->text();
  Texts << Form.StatusText();
  auto *Find = Form.findChild<TFindDialog *>();
  Texts << Find->windowTitle();
  for (QLabel *Label : Find->findChildren<QLabel *>())
    Texts << Label->text();
  for (QAbstractButton *Button : Find->findChildren<QAbstractButton *>())
    Texts << Button->text();
  for (QGroupBox *Group : Find->findChildren<QGroupBox *>())
    Texts << Group->title();
  return Texts;
}

const QStringList ChineseCaptions{
    "Tallix V4.76 ",
    "计算",
    "设置",
    "帮助",
    "退出",
    "表达式请在一行内全部输完！！！",
    "功能选项设置",
    "计算结果中小数点位数",
    "<a href=\"font\">单击此处设置字体大小和颜色</a>",
    "保存计算结果",
    "复制计算结果",
    "复制到剪贴板",
    "笔记本用户",
    "*/替换成×÷",
    "窗口前置",
    "未知名称视为错误",
    "撤销(&U)",
    "重做(&R)",
    "剪切(&T)",
    "复制(&C)",
    "粘贴(&P)",
    "清除(&C)",
    "Tallix 项目问题页",
    "查找",
    "查找内容(&N):",
    "全字匹配(&W)",
    "区分大小写(&C)",
    "向上(&U)",
    "向下(&D)",
    "查找下一个(&F)",
    "取消",
    "方向",
};

const QStringList EnglishCaptions{
    "Tallix V4.76 ",
    "Calculate",
    "Settings",
    "Help",
    "Exit",
    "Type each expression on one line!",
    "Options",
    "Decimals in results",
    "<a href=\"font\">Click here to set the font size and colour</a>",
    "Save results",
    "Copy result",
    "Copy to clipboard",
    "Laptop mode",
    "Show * and / as × and ÷",
    "Keep window on top",
    "Unknown names are errors",
    "&Undo",
    "&Redo",
    "Cu&t",
    "&Copy",
    "&Paste",
    "C&lear",
    "Tallix issue page",
    "Find",
    "Fi&nd what:",
    "Match &whole word only",
    "Match &case",
    "&Up",
    "&Down",
    "&Find Next",
    "Cancel",
    "Direction",
};

} // namespace

class TestTform1 : public QObject {
  Q_OBJECT

private:
  // Writes a settings file: the first-run defaults, but with sign
  // replacement, copy result and clipboard off, then Overrides.
  void WriteSettings(const TOverrides &Overrides) {
    TSettingsStore Store;
    WriteFirstRunDefaults(Store);
    WriteSetting(Store, KeySignReplacement, "1");
    WriteSetting(Store, KeyCopyResult, "1");
    WriteSetting(Store, KeyToClipboard, "1");
    for (const auto &[Key, Value] : Overrides)
      WriteSetting(Store, Key, Value);
    WriteBytes(Paths.SettingsFile, QByteArray::fromStdString(Store.ToText()));
  }
  // Opens the window as the program does and gives the editor the focus.
  Tform1 *Open() {
    Form = std::make_unique<Tform1>(Paths);
    AnswerSaveFailures(Form.get());
    Form->show();
    if (!QTest::qWaitForWindowActive(Form.get()))
      qWarning("window not active");
    Form->mmo1->setFocus();
    return Form.get();
  }
  Tform1 *Open(const TOverrides &Overrides) {
    WriteSettings(Overrides);
    return Open();
  }
  // Types each character as one key event with that text.
  void Type(const QString &Characters) {
    for (QChar c : Characters) {
      const auto Key = c.unicode() < 128
                           ? static_cast<Qt::Key>(c.toUpper().unicode())
                           : Qt::Key_unknown;
      QTest::sendKeyEvent(QTest::Click, Form->mmo1, Key, QString(c),
                          Qt::NoModifier);
    }
  }
  void Key(Qt::Key Key, Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
    QTest::keyClick(Form->mmo1, Key, Modifiers);
  }
  void Enter() { Key(Qt::Key_Return); }
  QString Text() const { return Form->mmo1->toPlainText(); }
  int Caret() const { return Form->mmo1->textCursor().position(); }
  void PlaceCaretAtEndOfLine(int Line) {
    QTextCursor Cursor(Form->mmo1->document()->findBlockByNumber(Line));
    Cursor.movePosition(QTextCursor::EndOfBlock);
    Form->mmo1->setTextCursor(Cursor);
  }
  TSettingsStore StoredSettings() const {
    return TSettingsStore(
        std::filesystem::path(QFile::encodeName(Paths.SettingsFile).data()));
  }

  // A failed save asks Choices (in turn; Discard once they are used up)
  // instead of a message box, and "save elsewhere" gets ChosenFile.
  void AnswerSaveFailures(Tform1 *Window) {
    Window->ChooseOnSaveFailure = [this](const QString &Text) {
      Failures << Text;
      return Choices.isEmpty() ? Tform1::TSaveFailureChoice::Discard
                               : Choices.takeFirst();
    };
    Window->ChooseSaveFile = [this] { return ChosenFile; };
  }
  // Close reports go here instead of into a message box.
  void CaptureReports(Tform1 *Window) {
    Window->ReportClose = [this](const QString &Text) { Reports << Text; };
    AnswerSaveFailures(Window);
  }
  QString Beside(int n) const {
    return Dir->filePath(QStringLiteral("计算结果 (%1).txt").arg(n));
  }
  void AddFaultRows() {
    QTest::addColumn<TFault>("fault");
    QTest::newRow("folder") << TFault::Folder;
    QTest::newRow("fifo") << TFault::Fifo;
    QTest::newRow("read error") << TFault::ReadError;
    QTest::newRow("no permission") << TFault::NoPermission;
  }

  std::unique_ptr<QTemporaryDir> Dir;
  QStringList Reports;
  QStringList Failures;
  QList<Tform1::TSaveFailureChoice> Choices;
  QString ChosenFile;
  TFormPaths Paths;
  std::unique_ptr<Tform1> Form;
  QPalette Light;

private slots:
  // A message wider than the status pane ends in an ellipsis instead of a
  // cut character, keeps its whole text, and shows whole when there is
  // room.
  void statusPaneElidesLongMessages() {
    const QString Message =
        QStringLiteral("第 3 行第 3 列：语法错误，在 ( ) 处！括号不匹配");
    TStatusLabel Pane(Message);
    Pane.resize(Pane.fontMetrics().horizontalAdvance(Message) / 3,
                Pane.sizeHint().height());
    QCOMPARE(Pane.text(), Message);
    QVERIFY(Pane.ShownText().endsWith(QChar(0x2026)));
    QVERIFY(Pane.ShownText().size() < Message.size());
    QVERIFY(Pane.minimumSizeHint().width() < Pane.width());
    Pane.resize(Pane.fontMetrics().horizontalAdvance(Message) * 2,
                Pane.sizeHint().height());
    QCOMPARE(Pane.ShownText(), Message);
  }
  void init() {
    QLocale::setDefault(QLocale::c());
    Dir = std::make_unique<QTemporaryDir>();
    QVERIFY(Dir->isValid());
    Paths.SettingsFile = Dir->filePath(QStringLiteral("配置.ini"));
    Paths.ResultsFile = Dir->filePath(QStringLiteral("计算结果.txt"));
    Paths.HelpFile = Dir->filePath(QStringLiteral("readme.txt"));
    Reports.clear();
    Failures.clear();
    Choices.clear();
    ChosenFile.clear();
  }

  void initTestCase() { Light = QApplication::palette(); }

  void cleanup() {
    SetReadCall(nullptr);
    SetWriteCall(nullptr);
    SetCreateCall(nullptr);
    Form.reset();
    SetCommandLineLanguage(std::nullopt);
    Dir.reset();
    QLocale::setDefault(QLocale::c());
    QApplication::setPalette(Light);
  }

  // --- line evaluation -----------------------------------------------------

  void evaluation_data() {
    QTest::addColumn<QString>("decimals");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("sum, 0 decimals") << "0"
                                     << "1+2"
                                     << "1+2=3\n";
    QTest::newRow("whole value, 2 decimals") << "2"
                                             << "1+2"
                                             << "1+2=3\n";
    QTest::newRow("fraction, 2 decimals") << "2"
                                          << "10/4"
                                          << "10/4=2.50\n";
    QTest::newRow("fraction, 0 decimals") << "0"
                                          << "10/4"
                                          << "10/4=2.5\n";
    QTest::newRow("15 digits") << "0"
                               << "1/3"
                               << "1/3=0.333333333333333\n";
    QTest::newRow("half rounds up") << "2"
                                    << "0.125"
                                    << "0.125=0.13\n";
    QTest::newRow("blank line") << "0"
                                << "   "
                                << "   =0\n";
    QTest::newRow("empty line") << "0"
                                << ""
                                << "\n";
    QTest::newRow("note") << "0"
                          << ";1+1"
                          << ";1+1\n";
    QTest::newRow("typed signs") << "0"
                                 << "2×3÷4"
                                 << "2×3÷4=1.5\n";
    QTest::newRow("unknown name is 0") << "0"
                                       << "X+1"
                                       << "X+1=1\n";
    QTest::newRow("result again") << "0"
                                  << "1+2=3"
                                  << "1+2=3=1\n";
    QTest::newRow("decimals not a number") << "abc"
                                           << "10/4"
                                           << "10/4=2.5\n";
    QTest::newRow("decimals missing") << ""
                                      << "10/4"
                                      << "10/4=2.5\n";
    QTest::newRow("decimals above 9") << "12"
                                      << "10/4"
                                      << "10/4=2.500000000\n";
    QTest::newRow("decimals below 0") << "-3"
                                      << "10/4"
                                      << "10/4=2.5\n";
  }

  void evaluation() {
    QFETCH(QString, decimals);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    Open({{KeyDecimals, decimals.toStdString()}});
    Type(typed);
    Enter();
    QCOMPARE(Text(), shown);
    QCOMPARE(Caret(), shown.size()); // on the new line below
  }

  void evaluationOfAnEarlierLine() {
    Open({});
    Form->mmo1->setPlainText(QStringLiteral("1+2\n5+5"));
    PlaceCaretAtEndOfLine(0);
    Enter();
    QCOMPARE(Text(), QStringLiteral("1+2=3\n\n5+5"));
    QCOMPARE(Form->mmo1->textCursor().blockNumber(), 1);
  }

  // With a selection Enter evaluates the line at the selection's end, the
  // later position in the text, whichever way the selection was made.
  void evaluationWithASelection_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("shown");
    QTest::newRow("backward, Shift+Up from line 2")
        << 1 << int(Qt::Key_Up) << "1+2\n5+5=10\n";
    QTest::newRow("forward, Shift+Down from line 1")
        << 0 << int(Qt::Key_Down) << "1+2\n5+5=10\n";
  }

  void evaluationWithASelection() {
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(QString, shown);
    Open({});
    Form->mmo1->setPlainText(QStringLiteral("1+2\n5+5"));
    PlaceCaretAtEndOfLine(from);
    Key(Qt::Key(key), Qt::ShiftModifier);
    QVERIFY(Form->mmo1->textCursor().hasSelection());
    Enter();
    QCOMPARE(Text(), shown);
  }

  void backwardSelectionComesBackWithUndo() {
    Open({});
    Form->mmo1->setPlainText(QStringLiteral("1+2\n5+5"));
    PlaceCaretAtEndOfLine(1);
    Key(Qt::Key_Up, Qt::ShiftModifier);
    Enter();
    QCOMPARE(Text(), QStringLiteral("1+2\n5+5=10\n"));
    // Undo until the text is back; each step shows its snapshot.
    for (int Step = 0; Step < 2 && Text() != QStringLiteral("1+2\n5+5"); ++Step)
      Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Text(), QStringLiteral("1+2\n5+5"));
    QCOMPARE(Form->mmo1->textCursor().position(), 3);
    QCOMPARE(Form->mmo1->textCursor().anchor(), 7);
    Enter();
    QCOMPARE(Text(), QStringLiteral("1+2\n5+5=10\n"));
  }

  void compileErrors_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("after");
    QTest::newRow("missing operand") << "1+" << 0 << "1+\n" + Message(7) + "\n";
    QTest::newRow("outside the domain")
        << "SQRT(-1)" << 0 << "SQRT(-1)\n" + Message(10) + "\n";
    QTest::newRow("division by a constant zero")
        << "1/0" << 0 << "1/0\n" + Message(10) + "\n";
    QTest::newRow("zero by a constant zero")
        << "0\\0" << 0 << "0\\0\n" + Message(10) + "\n";
    QTest::newRow("first of two lines")
        << "2*(3\n4+4" << 0 << "2*(3\n4+4\n" + Message(8) + "\n";
    QTest::newRow("empty last line is reused")
        << "1+\n"
        << 0 << "1+\n" + Message(7) + "\n";
  }

  void compileErrors() {
    QFETCH(QString, before);
    QFETCH(int, line);
    QFETCH(QString, after);
    Open({});
    Form->mmo1->setPlainText(before);
    PlaceCaretAtEndOfLine(line);
    Enter();
    QCOMPARE(Text(), after);
    QCOMPARE(Caret(), after.size());
  }

  void runTimeFaults_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("status");
    // X, counted as 0, keeps the compiler from folding the fault away;
    // the status bar names it after the fault.
    const QString X = QStringLiteral("；X 未定义，按 0 计算");
    QTest::newRow("division by zero") << "1/X"
                                      << "除数为零" + X;
    QTest::newRow("invalid operation") << "0/X"
                                       << "无效运算" + X;
    QTest::newRow("overflow") << "(X+1E300)*1E300"
                              << "溢出" + X;
    QTest::newRow("array index") << "Arr(5000)"
                                 << "数组下标越界";
  }

  void runTimeFaults() {
    QFETCH(QString, typed);
    QFETCH(QString, status);
    Open({{KeyToClipboard, "0"}, {KeyCopyResult, "0"}});
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    Type(typed);
    Enter();
    QCOMPARE(Text(), typed + "\n");
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QCOMPARE(Form->StatusText(), status);
  }

  void copyResultAndClipboard() {
    Open({{KeyToClipboard, "0"}, {KeyCopyResult, "0"}, {KeyDecimals, "2"}});
    Type(QStringLiteral("10/4"));
    Enter();
    QCOMPARE(Text(), QStringLiteral("10/4=2.50\n2.50\n"));
    QCOMPARE(Form->mmo1->textCursor().blockNumber(), 2);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("2.50"));
  }

  // Under a locale with a decimal comma the results still use ".": the
  // compiler reads them back, on the same line or pasted into another.
  void resultsUseADotWhateverTheLocale() {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::string Numeric = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // where it is installed
    Open({{KeyDecimals, "2"}});
    Type(QStringLiteral("10/4"));
    Enter();
    const QString Once = Text();
    PlaceCaretAtEndOfLine(0);
    Enter();
    const QString Twice = Text();
    std::setlocale(LC_NUMERIC, Numeric.c_str());
    QCOMPARE(Once, QStringLiteral("10/4=2.50\n"));
    QCOMPARE(Twice, QStringLiteral("10/4=2.50=1\n\n"));
  }

  void keyTranslation_data() {
    QTest::addColumn<bool>("laptop");
    QTest::addColumn<bool>("signs");
    QTest::addColumn<QString>("shown");
    // typed: 2]3=1[4*5/6
    QTest::newRow("laptop, signs") << true << true << "2×3+1÷4×5÷6";
    QTest::newRow("laptop") << true << false << "2*3+1/4*5/6";
    QTest::newRow("signs") << false << true << "2]3=1[4×5÷6";
    QTest::newRow("neither") << false << false << "2]3=1[4*5/6";
  }

  void keyTranslation() {
    QFETCH(bool, laptop);
    QFETCH(bool, signs);
    QFETCH(QString, shown);
    Open({{KeyLaptopMode, laptop ? "0" : "1"},
          {KeySignReplacement, signs ? "0" : "1"}});
    Type(QStringLiteral("2]3=1[4*5/6"));
    QCOMPARE(Text(), shown);
  }

  void laptopModeEvaluation() {
    Open({{KeyLaptopMode, "0"}, {KeySignReplacement, "0"}});
    Type(QStringLiteral("2]3=1"));
    Enter();
    QCOMPARE(Text(), QStringLiteral("2×3+1=7\n"));
  }

  // --- settings ------------------------------------------------------------

  void firstRunWritesDefaults() {
    Open();
    TSettingsStore Expected;
    WriteFirstRunDefaults(Expected);
    QCOMPARE(ReadBytes(Paths.SettingsFile),
             QByteArray::fromStdString(Expected.ToText()));
    const TSettingsStore Stored = StoredSettings();
    for (const TSettingKey &Key :
         {KeyWindowHeight, KeyWindowWidth, KeyWindowTop, KeyWindowLeft})
      QVERIFY(!Stored.HasKey(Key.Section, Key.Key));
    QVERIFY(Form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(Form->mmo1->font().pointSize(), 12);
    QCOMPARE(Form->RzSpinEdit1->value(), 0);
    QVERIFY(Form->RzCheckBox1->isChecked() && Form->RzCheckBox2->isChecked() &&
            !Form->RzCheckBox3->isChecked() &&
            !Form->RzCheckBox4->isChecked() && Form->RzCheckBox5->isChecked() &&
            Form->RzCheckBox6->isChecked() && !Form->RzCheckBox7->isChecked());
    QCOMPARE(Form->PageControl1->currentWidget(), Form->TabSheet1);
  }

  void settingsPageWritesKeys() {
    Open();
    QTest::mouseClick(Form->ToolButton2, Qt::LeftButton);
    QCOMPARE(Form->PageControl1->currentWidget(), Form->TabSheet3);
    QTest::keyClick(Form->RzSpinEdit1, Qt::Key_Up);
    QTest::keyClick(Form->RzSpinEdit1, Qt::Key_Up);
    QCOMPARE(ReadSetting(StoredSettings(), KeyDecimals), "2");

    const std::pair<QCheckBox *, TSettingKey> Boxes[] = {
        {Form->RzCheckBox1, KeySaveResults},
        {Form->RzCheckBox2, KeyCopyResult},
        {Form->RzCheckBox3, KeyToClipboard},
        {Form->RzCheckBox4, KeyLaptopMode},
        {Form->RzCheckBox5, KeySignReplacement},
        {Form->RzCheckBox6, KeyStayOnTop},
        {Form->RzCheckBox7, KeyStrictNames}};
    for (const auto &[Box, Key] : Boxes) {
      for (int Click = 0; Click < 2; ++Click) {
        QTest::mouseClick(Box, Qt::LeftButton, {},
                          QPoint(4, Box->height() / 2));
        QCOMPARE(ReadSetting(StoredSettings(), Key),
                 Box->isChecked() ? "0" : "1");
        if (Box == Form->RzCheckBox6)
          QCOMPARE(Form->windowFlags().testFlag(Qt::WindowStaysOnTopHint),
                   Box->isChecked());
      }
    }
  }

  void stayOnTopOffAtNextStart() {
    Open({{KeyStayOnTop, "1"}});
    QVERIFY(!Form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(!Form->RzCheckBox6->isChecked());
  }

  void malformedSettingsFallBackOneByOne() {
    WriteSettings({{KeyDecimals, "abc"},
                   {KeyFontSize, "big"},
                   {KeyFontColor, ""},
                   {KeyLaptopMode, "0"},
                   {KeyCopyResult, "0"}});
    Open();
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(Form->RzSpinEdit1->value(), 0);
    QCOMPARE(Form->mmo1->font().pointSize(), 12);
    QVERIFY(Form->RzCheckBox4->isChecked());
    QVERIFY(Form->RzCheckBox2->isChecked());
    // No window keys (a run that never closed): the designed place.
    QCOMPARE(Form->frameGeometry().topLeft(), QPoint(457, 200));
  }

  void windowPlace_data() {
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<bool>("fits");
    QTest::newRow("on the screen") << QRect(100, 50, 300, 380) << true;
    QTest::newRow("off the screen") << QRect(5000, 4000, 300, 380) << false;
    QTest::newRow("half off") << QRect(-200, 10, 300, 380) << false;
  }

  void windowPlace() {
    QFETCH(QRect, stored);
    QFETCH(bool, fits);
    Open({{KeyWindowLeft, std::to_string(stored.x())},
          {KeyWindowTop, std::to_string(stored.y())},
          {KeyWindowWidth, std::to_string(stored.width())},
          {KeyWindowHeight, std::to_string(stored.height())}});
    const QRect Screen = Form->screen()->availableGeometry();
    QVERIFY(Screen.contains(Form->frameGeometry()));
    QCOMPARE(Form->frameGeometry().size(), stored.size());
    if (fits)
      QCOMPARE(Form->frameGeometry(), stored);
  }

  void fontDialog() {
    Open({});
    const QByteArray Before = ReadBytes(Paths.SettingsFile);
    TFontChoice Offered;
    Form->ChooseFont = [&](TFontChoice &Choice) {
      Offered = Choice;
      return false;
    };
    emit Form->RzLabel1->linkActivated(QStringLiteral("font"));
    QCOMPARE(Offered.Size, 12);
    QCOMPARE(Offered.Color, 1118481);
    QCOMPARE(Offered.Name, QStringLiteral("Times New Roman"));
    QCOMPARE(ReadBytes(Paths.SettingsFile), Before); // cancelled
    QCOMPARE(Form->mmo1->font().pointSize(), 12);

    Form->ChooseFont = [](TFontChoice &Choice) {
      Choice = TFontChoice{QStringLiteral("DejaVu Serif"), 20, 0x0000FF};
      return true;
    };
    emit Form->RzLabel1->linkActivated(QStringLiteral("font"));
    const TSettingsStore Stored = StoredSettings();
    QCOMPARE(ReadSetting(Stored, KeyFontSize), "20");
    QCOMPARE(ReadSetting(Stored, KeyFontColor), "255");
    QCOMPARE(ReadSetting(Stored, KeyFontName), "DejaVu Serif");
    QCOMPARE(Form->mmo1->font().pointSize(), 20);
    QCOMPARE(Form->mmo1->palette().color(QPalette::Text), QColor(255, 0, 0));
  }

  // The colour the user chose holds on any theme, even close to the
  // background.
  void chosenFontColourHolds_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("stored");
    QTest::newRow("light grey on a light theme") << false << 0xE6E6E6;
    QTest::newRow("white on a light theme") << false << 0xFFFFFF;
    QTest::newRow("dark blue on a dark theme") << true << 0x500000;
    QTest::newRow("black on a dark theme") << true << 0x000000;
  }

  void chosenFontColourHolds() {
    QFETCH(bool, dark);
    QFETCH(int, stored);
    if (dark) {
      QPalette Dark = Light;
      Dark.setColor(QPalette::Base, QColor(30, 30, 30));
      Dark.setColor(QPalette::Text, QColor(230, 230, 230));
      QApplication::setPalette(Dark);
    }
    Open({{KeyFontColor, std::to_string(stored)}});
    const QColor Shown = Form->mmo1->palette().color(QPalette::Text);
    QCOMPARE(Shown.red() | Shown.green() << 8 | Shown.blue() << 16, stored);
  }

  void darkThemeKeepsTheTextVisible() {
    Open({}); // the near-black default colour
    QCOMPARE(Form->mmo1->palette().color(QPalette::Text), QColor(17, 17, 17));
    QPalette Dark = Light;
    Dark.setColor(QPalette::Base, QColor(30, 30, 30));
    Dark.setColor(QPalette::Text, QColor(230, 230, 230));
    // The application tells of a new palette only while its loop runs.
    QTimer::singleShot(0, [&] {
      QApplication::setPalette(Dark);
      QCoreApplication::quit();
    });
    QCoreApplication::exec();
    QCOMPARE(Form->mmo1->palette().color(QPalette::Text),
             QColor(230, 230, 230));
    QCOMPARE(Form->Highlighter->Background(), QColor(30, 30, 30));
    QCOMPARE(ReadSetting(StoredSettings(), KeyFontColor), "1118481");
  }

  // --- results file --------------------------------------------------------

  // No-break spaces and line separators inside a line are the editor's
  // text like any other character: undo gives them back and the page
  // file holds them.
  void unusualSpacesSurviveUndoAndSaving() {
    Open({});
    const QString Page =
        QStringLiteral("1\u00A0+\u00A02=3\n;a\u2028b\u202Fc\t\u3000d");
    auto Raw = [this] {
      return Form->mmo1->document()->toRawText().replace(
          QChar::ParagraphSeparator, QLatin1Char('\n'));
    };
    Form->mmo1->setPlainText(Page);
    QCOMPARE(Raw(), Page);
    Form->mmo1->moveCursor(QTextCursor::End);
    Key(Qt::Key_Space);
    Type(QStringLiteral("9"));
    Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Raw(), Page);
    QVERIFY(Form->close());
    QByteArray Saved = Page.toUtf8();
    Saved.replace("\n", "\r\n");
    QCOMPARE(ReadBytes(Paths.ResultsFile), Saved + "\r\n");
  }

  void closingSavesResultsWithCrLf() {
    Open({});
    Type(QStringLiteral("1+2"));
    Enter();
    Type(QStringLiteral("3×3"));
    QVERIFY(Form->close());
    QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("1+2=3\r\n3×3\r\n"));
    const TSettingsStore Stored = StoredSettings();
    const QRect Frame = Form->frameGeometry();
    QCOMPARE(ReadSetting(Stored, KeyWindowLeft), std::to_string(Frame.x()));
    QCOMPARE(ReadSetting(Stored, KeyWindowTop), std::to_string(Frame.y()));
    QCOMPARE(ReadSetting(Stored, KeyWindowWidth),
             std::to_string(Frame.width()));
    QCOMPARE(ReadSetting(Stored, KeyWindowHeight),
             std::to_string(Frame.height()));
  }

  void firstShowCreatesResultsFile() {
    Open({});
    QVERIFY(QFile::exists(Paths.ResultsFile));
    QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray());
  }

  void savingOffKeepsResultsFileWhichStillLoads() {
    // "1+2=3\r\n计算结果\r\n" in GB18030, as an older system wrote it.
    const QByteArray Old("1+2=3\r\n\xbc\xc6\xcb\xe3\xbd\xe1\xb9\xfb\r\n");
    WriteBytes(Paths.ResultsFile, Old);
    Open({{KeySaveResults, "1"}});
    QCOMPARE(Text(), QStringLiteral("1+2=3\n计算结果\n"));
    QCOMPARE(Caret(), Text().size());
    Type(QStringLiteral("7"));
    QVERIFY(Form->close());
    QCOMPARE(ReadBytes(Paths.ResultsFile), Old);
    Open();
    QCOMPARE(Text(), QStringLiteral("1+2=3\n计算结果\n"));
  }

  // --- undo ring -----------------------------------------------------------

  void undoAndRedoAroundASpace() {
    Open({});
    Type(QStringLiteral("1+2 3"));
    Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Text(), QStringLiteral("1+2"));
    QCOMPARE(Caret(), 3);
    Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(Text(), QStringLiteral("1+2 3"));
  }

  void nothingToUndoOrRedoAtFirst() {
    WriteBytes(Paths.ResultsFile, "1+1=2\r\n");
    Open({{KeySaveResults, "1"}});
    Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(Text(), QStringLiteral("1+1=2\n"));
    Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Text(), QStringLiteral("1+1=2\n"));
    QCOMPARE(Caret(), Text().size());
  }

  void undoAnEvaluation() {
    Open({});
    Type(QStringLiteral("1+2"));
    Enter();
    Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Text(), QStringLiteral("1+2"));
    Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(Text(), QStringLiteral("1+2=3\n"));
  }

  // Every Ctrl+Z and Ctrl+Shift+Z shows a change, although each Enter
  // takes two equal snapshots.
  void eachUndoKeyChangesTheText() {
    Open({});
    Type(QStringLiteral("1+2"));
    Enter();
    Type(QStringLiteral("5"));
    Enter();
    // Typing takes no snapshot: "1+2=3\n" alone is never kept.
    const QStringList Undone{"1+2=3\n5", "1+2", "1+2"};
    for (const QString &Expected : Undone) {
      Key(Qt::Key_Z, Qt::ControlModifier);
      QCOMPARE(Text(), Expected);
    }
    const QStringList Redone{"1+2=3\n5", "1+2=3\n5=5\n", "1+2=3\n5=5\n"};
    for (const QString &Expected : Redone) {
      Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
      QCOMPARE(Text(), Expected);
    }
  }

  void copyEndsTheRedoSequence() {
    Open({});
    Type(QStringLiteral("1+2 3"));
    Key(Qt::Key_Z, Qt::ControlModifier);
    Key(Qt::Key_C, Qt::ControlModifier);
    Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(Text(), QStringLiteral("1+2"));
  }

  void clearAndPasteCanBeUndone() {
    Open({});
    Type(QStringLiteral("1+2"));
    Key(Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(Text(), QString());
    QGuiApplication::clipboard()->setText(QStringLiteral("4*4"));
    // The context menu's paste, like Ctrl+V.
    QAction *Paste = Form->EditorMenu->actions().at(5);
    QCOMPARE(Paste->text(), QStringLiteral("粘贴(&P)"));
    Paste->trigger();
    QCOMPARE(Text(), QStringLiteral("4*4"));
    Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Text(), QString());
    Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Text(), QStringLiteral("1+2"));
  }

  void findAndFindNext() {
    Open({});
    Form->mmo1->setPlainText(QStringLiteral("a+1\nb+1\nA+1"));
    Key(Qt::Key_F, Qt::ControlModifier);
    auto *Find = Form->findChild<TFindDialog *>();
    QVERIFY(Find != nullptr && Find->isVisible());
    Find->TextEdit->setText(QStringLiteral("a+1"));
    QVERIFY(Find->FindNext());
    QCOMPARE(Form->mmo1->textCursor().selectionStart(), 0);
    Key(Qt::Key_F3);
    QCOMPARE(Form->mmo1->textCursor().selectionStart(), 8); // case ignored
    Key(Qt::Key_F3); // once round, from the start
    QCOMPARE(Form->mmo1->textCursor().selectionStart(), 0);
    QCOMPARE(Form->StatusText(), QStringLiteral("已到末尾，从开头找到“a+1”"));

    Find->MatchCase->setChecked(true);
    Find->Up->setChecked(true);
    Key(Qt::Key_F3); // upwards from the first line: round from the end
    QCOMPARE(Form->mmo1->textCursor().selectionStart(), 0);
    QCOMPARE(Form->StatusText(), QStringLiteral("已到开头，从末尾找到“a+1”"));
    Find->TextEdit->setText(QStringLiteral("B+1"));
    QVERIFY(!Find->FindNext());
    QCOMPARE(Form->StatusText(), QStringLiteral("找不到“B+1”"));
    QCOMPARE(Form->mmo1->textCursor().selectionStart(), 0); // stays put
    Find->MatchCase->setChecked(false);
    Find->Down->setChecked(true);
    QVERIFY(Find->FindNext());
    QCOMPARE(Form->mmo1->textCursor().selectionStart(), 4);
    QCOMPARE(Form->StatusText(), QString::fromUtf8(SupportCaption));
  }

  // Text above the caret is found: the search goes round once.
  void findAboveTheCaret() {
    Open({});
    Form->mmo1->setPlainText(QStringLiteral("7*8\n1+1\n2+2"));
    Form->mmo1->moveCursor(QTextCursor::End);
    Key(Qt::Key_F, Qt::ControlModifier);
    auto *Find = Form->findChild<TFindDialog *>();
    Find->TextEdit->setText(QStringLiteral("7*8"));
    QVERIFY(Find->FindNext());
    QCOMPARE(Form->mmo1->textCursor().selectedText(), QStringLiteral("7*8"));
  }

  // --- help, status bar, closing -------------------------------------------

  void helpPage() {
    Open({});
    QTest::mouseClick(Form->ToolButton3, Qt::LeftButton);
    QCOMPARE(Form->PageControl1->currentWidget(), Form->TabSheet2);
    const QStringList Lines =
        Form->mmoHelp->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(Lines.size(), qsizetype(HelpLines.size()));
    QCOMPARE(Lines[0], QStringLiteral("Tallix说明"));
    QCOMPARE(Lines[7],
             QString::fromUtf8(HelpLines[7].data(), HelpLines[7].size()));
    QVERIFY(Lines[7].endsWith(QLatin1Char(' ')));

    WriteBytes(Paths.HelpFile, "\xb0\xef\xd6\xfa\xcb\xb5\xc3\xf7\r\n2\r\n");
    QTest::mouseClick(Form->ToolButton1, Qt::LeftButton);
    QTest::mouseClick(Form->ToolButton3, Qt::LeftButton);
    QCOMPARE(Form->mmoHelp->toPlainText(), QStringLiteral("帮助说明\n2\n"));
  }

  void statusBarPanes() {
    Open({});
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d [ap]m$"))
                .match(Form->StatusPane3->text())
                .hasMatch());
    QCOMPARE(Form->StatusPane2->text(), QString()); // no X indicators here
  }

  // --- the page as a small script -----------------------------------------

  // A page typed as a user types it, Enter after each line: definitions
  // stay as written, values use them and ans, a redefinition applies
  // below it, and an unknown name counts as 0.
  void pageScript() {
    Open({});
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    const struct {
      const char *Typed, *Shown;
      QString Status; // empty: not checked
    } Lines[] = {
        {"r := 2.5", "r := 2.5", "r = 2.5"},
        {"area(x) := PI*x^2", "area(x) := PI*x^2", "函数 area(x) 已定义"},
        {"area(r)", "area(r)=19.6349540849362", {}},
        {"ans*2", "ans*2=39.2699081698724", {}},
        {"r := 3", "r := 3", "r = 3"},
        {"area(r)+zz", "area(r)+zz=28.2743338823081", {}},
    };
    QString Page;
    for (const auto &Line : Lines) {
      Type(QString::fromUtf8(Line.Typed));
      Enter();
      Page += QString::fromUtf8(Line.Shown) + "\n";
      QCOMPARE(Text(), Page);
      QCOMPARE(Caret(), Page.size());
      if (!Line.Status.isEmpty())
        QCOMPARE(Form->StatusText(), Line.Status);
    }

    // What the highlighting makes of it.
    TPageHighlighter &Highlighter = *Form->Highlighter;
    using enum THighlightClass;
    const struct {
      int Line, Column;
      THighlightClass Class;
    } Marks[] = {
        {0, 0, DefinedName}, {0, 2, Operator},    {0, 5, Number},
        {1, 0, DefinedName}, {1, 5, Parameter},   {1, 11, Constant},
        {2, 0, DefinedName}, {2, 5, DefinedName}, {2, 7, Value},
        {3, 0, Constant},    {3, 3, Operator},    {3, 4, Number},
        {5, 8, Unknown},     {5, 10, Value},
    };
    for (const auto &Mark : Marks)
      QVERIFY2(Highlighter.ClassAt(Mark.Line, Mark.Column) == Mark.Class,
               qPrintable(QStringLiteral("line %1, column %2")
                              .arg(Mark.Line)
                              .arg(Mark.Column)));
    const QTextBlock Sixth = Form->mmo1->document()->findBlockByNumber(5);
    bool Underlined = false;
    for (const QTextLayout::FormatRange &Range : Sixth.layout()->formats())
      if (Range.start <= 8 && 8 < Range.start + Range.length)
        Underlined =
            Range.format == Highlighter.Format(THighlightClass::Unknown);
    QVERIFY(Underlined);
    // Over the unknown name the tooltip says why it is marked.
    QTextCursor AtUnknown(Sixth);
    AtUnknown.setPosition(Sixth.position() + 8);
    const QPoint Point =
        Form->mmo1->cursorRect(AtUnknown).center() +
        QPoint(Form->mmo1->fontMetrics().averageCharWidth() / 2, 0);
    QHelpEvent Help(QEvent::ToolTip, Point,
                    Form->mmo1->viewport()->mapToGlobal(Point));
    QApplication::sendEvent(Form->mmo1->viewport(), &Help);
    QCOMPARE(QToolTip::text(), QStringLiteral("未知的名称，按 0 计算"));
    QToolTip::hideText();

    // Completion offers the names of the page with the built-in ones, and
    // Tab takes the chosen one.
    TPageCompleter &Completer = *Form->Completer;
    Type(QStringLiteral("ar"));
    QVERIFY(Completer.popup()->isVisible());
    const QStringList Offered = Completer.Model()->DisplayTexts();
    QVERIFY(Offered.contains(QStringLiteral("area(x)")));
    QVERIFY(Offered.contains(QStringLiteral("r")));
    QVERIFY(Offered.contains(QStringLiteral("ArcCos(x)")));
    QCOMPARE(Offered.count(QStringLiteral("r")), 1);
    Type(QStringLiteral("e"));
    QCOMPARE(Completer.completionCount(), 1);
    QCOMPARE(Completer.currentIndex().data(Qt::DisplayRole).toString(),
             QStringLiteral("area(x)"));
    QTest::keyClick(Completer.popup(), Qt::Key_Tab);
    QVERIFY(!Completer.popup()->isVisible());
    QCOMPARE(Text(), Page + "area(");

    // The preview: the value the caret's line would get, in the status
    // bar only.
    Type(QStringLiteral("r)*2"));
    QTRY_COMPARE(Form->StatusText(), QStringLiteral("= 56.5486677646163"));
    QCOMPARE(Text(), Page + "area(r)*2");
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    Type(QStringLiteral("+"));
    QTRY_COMPARE(Form->StatusText(),
                 "第 7 行：" + QString::fromStdString(TCompile::GetErrorGB(7)));
    // An empty line has nothing to preview.
    Key(Qt::Key_Backspace);
    Key(Qt::Key_Home, Qt::ShiftModifier);
    Key(Qt::Key_Delete);
    QTRY_COMPARE(Form->StatusText(), QString::fromUtf8(SupportCaption));
    QCOMPARE(Text(), Page);
  }

  // Choosing a completion can be undone; typing the word took no snapshot.
  void completionIsUndoneInOneStep() {
    Open({});
    Type(QStringLiteral("1+2 hy"));
    QVERIFY(Form->Completer->popup()->isVisible());
    QTest::keyClick(Form->Completer->popup(), Qt::Key_Tab);
    QCOMPARE(Text(), QStringLiteral("1+2 Hypot("));
    Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Text(), QStringLiteral("1+2 hy"));
    Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Text(), QStringLiteral("1+2"));
  }

  // With the completion list shown, Enter still evaluates the line, and
  // Escape closes the list, not the window.
  void completionListLeavesEnterAndEscape() {
    Open({});
    Type(QStringLiteral("2*pi"));
    QAbstractItemView *Popup = Form->Completer->popup();
    QVERIFY(Popup->isVisible());
    QTest::keyClick(Popup, Qt::Key_Return); // where a shown list gets keys
    QCOMPARE(Text(), QStringLiteral("2*pi=6.28318530717959\n"));
    QVERIFY(!Popup->isVisible());

    Type(QStringLiteral("si"));
    QVERIFY(Popup->isVisible());
    QTest::keyClick(Popup, Qt::Key_Escape);
    QVERIFY(!Popup->isVisible());
    QVERIFY(Form->isVisible());
    Type(QStringLiteral("n"));
    QVERIFY(Popup->isVisible());
    Key(Qt::Key_Escape); // on the editor itself
    QVERIFY(!Popup->isVisible());
    QVERIFY(Form->isVisible());
    Key(Qt::Key_Escape);
    QVERIFY(!Form->isVisible());
  }

  // In laptop mode the "=" key types "+", but ":=" after ":".
  void laptopModeTypesTheDefinitionSign() {
    Open({{KeyLaptopMode, "0"}});
    Type(QStringLiteral("k:=2=1"));
    QCOMPARE(Text(), QStringLiteral("k:=2+1"));
    Enter();
    QCOMPARE(Text(), QStringLiteral("k:=2+1\n"));
    QCOMPARE(Form->StatusText(), QStringLiteral("k = 3"));
    Type(QStringLiteral("k=k"));
    Enter();
    QCOMPARE(Text(), QStringLiteral("k:=2+1\nk+k=6\n"));
  }

  // Enter on a definition line never splits or rewrites it; a wrong one
  // is named in the status bar.
  void definitionLines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("english");
    QTest::newRow("named value") << "d := 6/4"
                                 << "d = 1.5"
                                 << "d = 1.5";
    QTest::newRow("function") << "f(a, b) := a*b"
                              << "函数 f(a, b) 已定义"
                              << "Function f(a, b) defined";
    QTest::newRow("built-in name")
        << "sin(x) := x"
        << "第 1 行：sin 是内置名称，不能重新定义"
        << "Line 1: sin is a built-in name and cannot be redefined";
    QTest::newRow("refers to itself")
        << "n := n+1"
        << "第 1 行：n 的定义引用了它自身"
        << "Line 1: The definition of n refers to itself";
  }

  void definitionLines() {
    QFETCH(QString, line);
    QFETCH(QString, status);
    QFETCH(QString, english);
    for (const bool English : {false, true}) {
      Open({{KeyLanguage, English ? "en" : "zh"}});
      Form->mmo1->setPlainText(line);
      // The caret inside the line.
      QTextCursor Cursor = Form->mmo1->textCursor();
      Cursor.setPosition(2);
      Form->mmo1->setTextCursor(Cursor);
      Enter();
      QCOMPARE(Text(), line + "\n");
      QCOMPARE(Form->StatusText(), English ? english : status);
      Form.reset();
    }
  }

  // A name that is not known counts as 0 and the status bar says so; with
  // "unknown names are errors" ticked the line is refused and left as it
  // is.
  void unknownNamesWarnOrAreRefused_data() {
    QTest::addColumn<bool>("strict");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    const QString Page = QStringLiteral("rent := 1000\nrnet*12");
    QTest::newRow("counted as 0") << false << false << Page + "=0\n"
                                  << QStringLiteral("rnet 未定义，按 0 计算");
    QTest::newRow("counted as 0, in English")
        << false << true << Page + "=0\n"
        << QStringLiteral("rnet is not defined, counted as 0");
    QTest::newRow("refused") << true << false << Page + "\n"
                             << QStringLiteral("第 2 行：rnet 未定义");
    QTest::newRow("refused, in English")
        << true << true << Page + "\n"
        << QStringLiteral("Line 2: rnet is not defined");
  }

  void unknownNamesWarnOrAreRefused() {
    QFETCH(bool, strict);
    QFETCH(bool, english);
    QFETCH(QString, text);
    QFETCH(QString, status);
    TOverrides Settings{{KeyLanguage, english ? "en" : "zh"}};
    if (strict)
      Settings.push_back({KeyStrictNames, "0"});
    Open(Settings);
    QCOMPARE(Form->RzCheckBox7->isChecked(), strict);
    Form->mmo1->setPlainText(QStringLiteral("rent := 1000\nrnet*12"));
    PlaceCaretAtEndOfLine(1);
    Enter();
    QCOMPARE(Text(), text);
    QCOMPARE(Form->StatusText(), status);
    // A line of known names says nothing.
    Type(QStringLiteral("rent*12"));
    Enter();
    QVERIFY(Text().endsWith(QStringLiteral("rent*12=12000\n")));
    QVERIFY(!Form->StatusText().contains(QStringLiteral("rnet")));
  }

  // A compile error is also told in the status bar with its line's
  // number, and the line stays in view although its message goes to the
  // end of a long page.
  void compileErrorWhereTheUserLooks() {
    Open({});
    Form->resize(300, 300);
    QStringList Long(200, QStringLiteral("1"));
    Long[100] = QStringLiteral("2*(3");
    Form->mmo1->setPlainText(Long.join(u'\n'));
    PlaceCaretAtEndOfLine(100);
    Form->mmo1->ensureCursorVisible();
    Enter();
    QCOMPARE(Form->StatusText(), "第 101 行第 3 列：" + Message(8));
    QCOMPARE(Form->mmo1->document()->lastBlock().previous().text(), Message(8));
    const QTextCursor Evaluated(Form->mmo1->document()->findBlockByNumber(100));
    QVERIFY(Form->mmo1->viewport()->rect().contains(
        Form->mmo1->cursorRect(Evaluated).center()));
    // The preview of the line the caret moves to does not hide the
    // message.
    Key(Qt::Key_Up);
    QTest::qWait(400);
    QCOMPARE(Form->StatusText(), "第 101 行第 3 列：" + Message(8));
  }

  // The column counts characters of the line as typed: "×" and a Chinese
  // note are one each.
  void compileErrorColumnInTheStatusBar_data() {
    QTest::addColumn<bool>("english");
    QTest::newRow("chinese") << false;
    QTest::newRow("english") << true;
  }

  void compileErrorColumnInTheStatusBar() {
    QFETCH(bool, english);
    SetCommandLineLanguage(english ? TLanguage::English : TLanguage::Chinese);
    Open({});
    Form->mmo1->setPlainText(QStringLiteral("1\n2×(3÷4"));
    PlaceCaretAtEndOfLine(1);
    Enter();
    QCOMPARE(Form->StatusText(),
             english ? QStringLiteral("Line 2, column 3: Missing ')'")
                     : "第 2 行第 3 列：" + Message(8));
    // Where the place is not known, the line alone.
    Form->mmo1->setPlainText(QStringLiteral("1+"));
    PlaceCaretAtEndOfLine(0);
    Enter();
    QCOMPARE(Form->StatusText(),
             english ? "Line 1: " +
                           QString::fromStdString(TCompile::GetErrorPlain(7))
                     : "第 1 行：" + Message(7));
  }

  // The preview of a line already shows its error while it is typed; after
  // Enter the same text is the evaluation's message and keeps the bar for
  // its time, although the preview of the new line has nothing to say.
  void errorMessageOutlivesTheSamePreview() {
    Open({});
    Type(QStringLiteral("2*(3"));
    QTRY_COMPARE(Form->StatusText(), "第 1 行第 3 列：" + Message(8));
    Enter();
    QCOMPARE(Form->StatusText(), "第 1 行第 3 列：" + Message(8));
    QTest::qWait(600);
    QCOMPARE(Form->StatusText(), "第 1 行第 3 列：" + Message(8));
  }

  // The editor only reports; what becomes of a key is the window's.
  void editorReportsThroughSignals() {
    TMemo Memo;
    QSignalSpy Undo(&Memo, &TMemo::UndoRequested);
    QSignalSpy Find(&Memo, &TMemo::FindNextRequested);
    QSignalSpy Down(&Memo, &TMemo::KeyDown);
    QSignalSpy Refused(&Memo, &TMemo::InputRefused);
    QTest::keyClick(&Memo, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&Memo, Qt::Key_F3);
    QCOMPARE(Undo.size(), 1);
    QCOMPARE(Find.size(), 1);
    // Alone, the editor types what it gets.
    Down.clear();
    QTest::keyClicks(&Memo, QStringLiteral("a b"));
    QCOMPARE(Memo.toPlainText(), QStringLiteral("a b"));
    QStringList Keys;
    for (const QList<QVariant> &Args : Down)
      Keys << QString::number(Args.at(0).toInt(), 16);
    QCOMPARE(Keys.join(u' '), QStringLiteral("41 20 42"));
    // A receiver of KeyTyped may replace a character or drop it.
    connect(&Memo, &TMemo::KeyTyped, &Memo, [](QChar &Key) {
      Key = Key == u'x' ? QChar(u'×') : Key == u'q' ? QChar() : Key;
    });
    QTest::keyClicks(&Memo, QStringLiteral("xq"));
    QCOMPARE(Memo.toPlainText(), QStringLiteral("a b×"));
    Memo.SetLocked(true);
    QTest::keyClick(&Memo, Qt::Key_1);
    QCOMPARE(Refused.size(), 1);
    QCOMPARE(Memo.toPlainText(), QStringLiteral("a b×"));
  }

  // Each window keeps its own undo steps: a second window neither clears
  // the first one's nor hands it its own.
  void eachWindowHasItsOwnUndo() {
    Open({});
    Form->mmo1->setPlainText(QStringLiteral("first"));
    Key(Qt::Key_D, Qt::ControlModifier); // clear, after a snapshot
    QCOMPARE(Text(), QString());
    QTemporaryDir OtherDir;
    TFormPaths OtherPaths = Paths;
    OtherPaths.SettingsFile = OtherDir.filePath(QStringLiteral("配置.ini"));
    OtherPaths.ResultsFile = OtherDir.filePath(QStringLiteral("计算结果.txt"));
    auto Second = std::make_unique<Tform1>(OtherPaths);
    CaptureReports(Second.get());
    Second->show();
    Second->mmo1->setPlainText(QStringLiteral("second"));
    QTest::keyClick(Second->mmo1, Qt::Key_D, Qt::ControlModifier);
    Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Text(), QStringLiteral("first"));
    QTest::keyClick(Second->mmo1, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Second->mmo1->toPlainText(), QStringLiteral("second"));
    Second->close();
  }

  void escapeCloses() {
    Open({});
    Type(QStringLiteral("6"));
    Key(Qt::Key_Escape);
    QVERIFY(!Form->isVisible());
    QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("6\r\n"));
  }

  // Checking a long chain of definitions keeps the window from answering
  // for a moment; an Escape typed then waits in the queue and is dropped
  // when the Enter is done, rather than closing the window. One typed
  // after it closes the window as always.
  void escapeTypedDuringALongEnterIsDropped() {
    Open({});
    // However fast this machine checks the chain, the Enter counts as a
    // freeze.
    Form->SetEscapeFreeze(0);
    QString Page = QStringLiteral("f0(x) := x\n");
    constexpr int Count = 400;
    for (int i = 1; i < Count; ++i)
      Page += QStringLiteral("f%1(x) := f%2(x)+1\n").arg(i).arg(i - 1);
    Page += QStringLiteral("f%1(1)").arg(Count - 1);
    Form->mmo1->setPlainText(Page);
    PlaceCaretAtEndOfLine(Count);
    constexpr quint64 Pressed = 1'000'000;
    auto PostEscape = [this](quint64 Time) {
      auto *Escape =
          new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      Escape->setTimestamp(Time);
      QCoreApplication::postEvent(Form->mmo1, Escape);
    };
    PostEscape(Pressed + 1); // waits until the Enter returns
    QKeyEvent Return(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier,
                     QStringLiteral("\r"));
    Return.setTimestamp(Pressed);
    QApplication::sendEvent(Form->mmo1, &Return);
    QVERIFY(
        Text().contains(QStringLiteral("f%1(1)=%2").arg(Count - 1).arg(Count)));
    QTest::qWait(50);
    QVERIFY(Form->isVisible());
    PostEscape(Pressed + 3'600'000);
    QTRY_VERIFY(!Form->isVisible());
  }

  void longRunIsStoppedByEscape() {
    Open({{KeyDecimals, "2"}});
    const QString Line =
        QStringLiteral("FF(0,1,X,100000000,FF(0,1,Y,100000000,X*Y))");
    Type(Line);
    bool SawProgress = false;
    QTimer Poll;
    connect(&Poll, &QTimer::timeout, this, [&] {
      if (!Form->IsBusy())
        return;
      Poll.stop();
      SawProgress =
          Form->BusyBar->isVisible() && Form->BusyBar->maximum() == 1000;
      Type(QStringLiteral("9")); // refused while busy
      Key(Qt::Key_Escape);
    });
    Poll.start(20);
    Enter();
    QVERIFY(SawProgress);
    QCOMPARE(Text(), Line + "\n");
    QCOMPARE(Form->StatusText(), QStringLiteral("计算已停止"));
    QVERIFY(Form->isVisible());
    QVERIFY(!Form->IsBusy());
  }

  // At the designed width the progress of an integral reads whole, and a
  // key typed during the run is refused with a word to the user.
  void longRunStatusReadsWholeAndRefusesKeys() {
    Open({});
    const QString Line = QStringLiteral("FF(0,1,X,4000000000,X*X)");
    Type(Line);
    auto Fits = [](QLabel *Pane) {
      return Pane->fontMetrics().horizontalAdvance(Pane->text()) <=
             Pane->contentsRect().width();
    };
    QString Progress, Refused;
    bool ProgressFits = false, RefusedFits = false;
    int Polls = 0;
    QTimer Poll;
    connect(&Poll, &QTimer::timeout, this, [&] {
      if (!Form->IsBusy() || Form->BusyBar->value() <= 0) {
        if (Form->IsBusy() && ++Polls > 250)
          Key(Qt::Key_Escape); // no progress within 5 s
        return;
      }
      Poll.stop();
      Progress = Form->StatusText() + " | " + Form->BusyBar->text();
      ProgressFits = Fits(Form->StatusPane1);
      Type(QStringLiteral("9"));
      Refused = Form->StatusText();
      RefusedFits = Fits(Form->StatusPane1);
      Key(Qt::Key_Escape);
    });
    Poll.start(20);
    Enter();
    QVERIFY2(ProgressFits, qPrintable(Progress));
    QVERIFY(Progress.contains(QLatin1Char('%')));
    QCOMPARE(Refused, QStringLiteral("运行中不能输入，Esc 停止"));
    QVERIFY2(RefusedFits, qPrintable(Refused));
    QCOMPARE(Text(), Line + "\n"); // the 9 was not typed
    QVERIFY(Form->StatusPane3->isVisible());
  }

  void closingDuringALongRunStopsItFirst() {
    Open({});
    Type(QStringLiteral("FF(0,1,X,100000000,FF(0,1,Y,100000000,X*Y))"));
    QTimer Poll;
    connect(&Poll, &QTimer::timeout, this, [&] {
      if (!Form->IsBusy())
        return;
      Poll.stop();
      QVERIFY(!Form->close()); // refused for now
      QVERIFY(Form->isVisible());
    });
    Poll.start(20);
    Enter();
    QTRY_VERIFY(!Form->isVisible());
    QVERIFY(ReadBytes(Paths.ResultsFile).startsWith("FF(0,1,X"));
  }

  // --- files that cannot be read or written --------------------------------

  void unreadablePageIsKept_data() { AddFaultRows(); }

  // The window starts at once, says why, and never writes over the page;
  // what was typed goes beside it.
  void unreadablePageIsKept() {
    QFETCH(TFault, fault);
    if (fault == TFault::NoPermission && geteuid() == 0)
      QSKIP("the superuser reads any file; the read-error row stands in");
    MakeFault(Paths.ResultsFile, fault, "1+1=2\r\n");
    WriteSettings({});
    // (Describe would make a file without permission readable again.)
    const bool HasBytes =
        fault == TFault::ReadError || fault == TFault::NoPermission;
    const QByteArray Before =
        HasBytes ? QByteArray("1+1=2\r\n") : Describe(Paths.ResultsFile);
    Open();
    CaptureReports(Form.get());
    QVERIFY2(
        Form->StatusText().startsWith(QStringLiteral("无法读取 计算结果.txt")),
        qPrintable(Form->StatusText()));
    QCOMPARE(Text(), QString());
    Type(QStringLiteral("3+4"));
    Enter();
    QVERIFY(Form->close());
    SetReadCall(nullptr);
    QCOMPARE(Describe(Paths.ResultsFile), Before);
    QCOMPARE(ReadBytes(Beside(2)), QByteArray("3+4=7\r\n"));
    QCOMPARE(Reports.size(), 1);
    QVERIFY(Reports[0].contains(QDir::toNativeSeparators(Beside(2))));
    QVERIFY(Failures.isEmpty());
  }

  void unreadableSettingsAreKept_data() { AddFaultRows(); }

  // The window runs on the defaults (saving the page among them) and
  // never writes the settings file.
  void unreadableSettingsAreKept() {
    QFETCH(TFault, fault);
    if (fault == TFault::NoPermission && geteuid() == 0)
      QSKIP("the superuser reads any file; the read-error row stands in");
    const QByteArray Stored("[结果]\n保存结果=1\n[窗体]\n窗体前置=1\n");
    MakeFault(Paths.SettingsFile, fault, Stored);
    const bool HasBytes =
        fault == TFault::ReadError || fault == TFault::NoPermission;
    const QByteArray Before = HasBytes ? Stored : Describe(Paths.SettingsFile);
    Open();
    CaptureReports(Form.get());
    QVERIFY2(Form->StatusText().startsWith(QStringLiteral("无法读取设置文件")),
             qPrintable(Form->StatusText()));
    QVERIFY(Form->RzCheckBox1->isChecked());
    QVERIFY(Form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QTest::mouseClick(Form->RzCheckBox2, Qt::LeftButton, {},
                      QPoint(4, Form->RzCheckBox2->height() / 2));
    Type(QStringLiteral("2+3"));
    Enter();
    QVERIFY(Form->close());
    SetReadCall(nullptr);
    QCOMPARE(Describe(Paths.SettingsFile), Before);
    QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("2+3=5\r\n"));
  }

  // The second window on a page knows; neither window's text is lost,
  // whichever closes first.
  void twoWindowsOnOnePage() {
    for (const bool FirstClosesFirst : {false, true}) {
      QFile::remove(Beside(2));
      WriteBytes(Paths.ResultsFile, "1\r\n");
      Open({});
      CaptureReports(Form.get());
      QVERIFY(!Form->StatusText().contains(QStringLiteral("另一个窗口")));
      auto Second = std::make_unique<Tform1>(Paths);
      CaptureReports(Second.get());
      Second->show();
      QVERIFY2(Second->StatusText().contains(QStringLiteral("另一个窗口")),
               qPrintable(Second->StatusText()));
      QCOMPARE(Second->mmo1->toPlainText(), QStringLiteral("1\n"));
      QTest::keyClicks(Second->mmo1, QStringLiteral("2"));
      Type(QStringLiteral("3"));
      if (FirstClosesFirst) {
        QVERIFY(Form->close());
        QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("1\r\n3\r\n"));
        QVERIFY(Second->close());
      } else {
        QVERIFY(Second->close());
        QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("1\r\n"));
        QVERIFY(Form->close());
      }
      QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("1\r\n3\r\n"));
      QCOMPARE(ReadBytes(Beside(2)), QByteArray("1\r\n2\r\n"));
      QCOMPARE(Reports.size(), 1);
      QVERIFY(
          Reports.takeFirst().contains(QDir::toNativeSeparators(Beside(2))));
      QVERIFY(
          !QFile::exists(Dir->filePath(QStringLiteral(".计算结果.txt.lock"))));
      // The page is free again: the next window has it alone.
      Open();
      QVERIFY(!Form->StatusText().contains(QStringLiteral("另一个窗口")));
      Form.reset();
    }
  }

  // Once the first window has closed without changing the page, the
  // second one has it alone and writes its text into it: nothing is lost,
  // and the next start finds that text in the page.
  void secondWindowWritesThePageTheFirstLeftUnchanged() {
    WriteBytes(Paths.ResultsFile, "1\r\n");
    Open({});
    auto Second = std::make_unique<Tform1>(Paths);
    CaptureReports(Second.get());
    Second->show();
    QVERIFY(Second->StatusText().contains(QStringLiteral("另一个窗口")));
    QTest::keyClicks(Second->mmo1, QStringLiteral("2"));
    QVERIFY(Form->close());
    QVERIFY(Second->close());
    QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("1\r\n2\r\n"));
    QVERIFY(!QFile::exists(Beside(2)));
    QVERIFY(Reports.isEmpty());
  }

  // A window that was killed leaves its lock behind; the next window sees
  // that its process is gone and has the page alone.
  void lockOfAKilledWindowIsTakenOver() {
    WriteBytes(Paths.ResultsFile, "1\r\n");
    const QString LockName =
        Dir->filePath(QStringLiteral(".计算结果.txt.lock"));
    const pid_t Child = fork();
    if (Child == 0) {
      QLockFile Lock(LockName);
      _exit(Lock.tryLock(0) ? 0 : 1); // no unlock: as if killed
    }
    int Status = -1;
    QCOMPARE(waitpid(Child, &Status, 0), Child);
    QVERIFY(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    QVERIFY(QFile::exists(LockName));
    Open({});
    CaptureReports(Form.get());
    QVERIFY(!Form->StatusText().contains(QStringLiteral("另一个窗口")));
    Type(QStringLiteral("2"));
    QVERIFY(Form->close());
    QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("1\r\n2\r\n"));
    QVERIFY(Reports.isEmpty());
  }

  void pageChangedOnDiskIsNotOverwritten() {
    Open({});
    CaptureReports(Form.get());
    WriteBytes(Paths.ResultsFile, "written elsewhere\r\n");
    Type(QStringLiteral("5"));
    QVERIFY(Form->close());
    QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("written elsewhere\r\n"));
    QCOMPARE(ReadBytes(Beside(2)), QByteArray("5\r\n"));
    QCOMPARE(Reports.size(), 1);
  }

  void saveFailureKeepsTheWindowOpen_data() {
    QTest::addColumn<int>("error");
    QTest::newRow("full disk") << ENOSPC;
    QTest::newRow("I/O error") << EIO;
  }

  // Nothing can be written beside the page (a full disk, an I/O error):
  // the page stays as it was, and the window stays open until its text is
  // somewhere or the user discards it.
  void saveFailureKeepsTheWindowOpen() {
    QFETCH(int, error);
    WriteError = error;
    WriteBytes(Paths.ResultsFile, "1\r\n");
    QVERIFY(QDir(Dir->path()).mkdir(QStringLiteral("elsewhere")));
    Open({});
    CaptureReports(Form.get());
    Type(QStringLiteral("2"));
    FailingFolder = QFile::encodeName(Dir->path()) + "/计算结果";
    SetWriteCall(WriteFailingIn);
    using enum Tform1::TSaveFailureChoice;
    Choices = {Retry, CopyToClipboard};
    QVERIFY(!Form->close());
    QVERIFY(Form->isVisible());
    QCOMPARE(Failures.size(), 2);
    QVERIFY2(Failures[0].startsWith(QStringLiteral("计算结果未能保存")) &&
                 Failures[0].contains(QString::fromLocal8Bit(strerror(error))),
             qPrintable(Failures[0]));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("1\n2"));
    QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("1\r\n"));

    // Saved elsewhere: the window closes and says where the text went.
    ChosenFile = Dir->filePath(QStringLiteral("elsewhere/page.txt"));
    Choices = {KeepOpen, SaveElsewhere};
    QVERIFY(!Form->close());
    QVERIFY(Form->close());
    QCOMPARE(ReadBytes(ChosenFile), QByteArray("1\r\n2\r\n"));
    QCOMPARE(Reports.size(), 1);
    QVERIFY(Reports[0].contains(QDir::toNativeSeparators(ChosenFile)));

    // Discarded: the window closes and the page is as it was.
    Open();
    CaptureReports(Form.get());
    Type(QStringLiteral("3"));
    Failures.clear();
    Choices = {Discard};
    QVERIFY(Form->close());
    QCOMPARE(Failures.size(), 1);
    SetWriteCall(nullptr);
    QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("1\r\n"));
    QCOMPARE(QDir(Dir->path()).entryList(QDir::Files | QDir::Hidden).size(),
             2); // the page and the settings, no temporary file
  }

  // The window's own box: four ways on, none of them taken by Escape.
  void saveFailureBoxOffersFourWays() {
    WriteBytes(Paths.ResultsFile, "1\r\n");
    WriteSettings({});
    Form = std::make_unique<Tform1>(Paths);
    Form->show();
    Type(QStringLiteral("2"));
    FailingFolder = QFile::encodeName(Dir->path()) + "/计算结果";
    SetWriteCall(WriteFailingIn);
    // Seen in the box, which is then left by its discard button whatever
    // it showed, so that a failure never leaves the test waiting.
    QString Message;
    QStringList Buttons;
    bool StaysAfterEscape = false, StaysAfterSecondClose = false;
    QTimer::singleShot(0, this, [&] {
      auto *Box =
          qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (Box == nullptr)
        return;
      Message = Box->text();
      for (QAbstractButton *Button : Box->buttons())
        Buttons << Button->text();
      QTest::keyClick(Box, Qt::Key_Escape);
      StaysAfterEscape = Box->isVisible();
      // A second close (a termination signal) starts no second save.
      Form->close();
      StaysAfterSecondClose = QApplication::activeModalWidget() == Box;
      for (QAbstractButton *Button : Box->buttons())
        if (Box->buttonRole(Button) == QMessageBox::DestructiveRole)
          Button->click();
    });
    QVERIFY(Form->close());
    QVERIFY2(Message.startsWith(QStringLiteral("计算结果未能保存")),
             qPrintable(Message));
    QVERIFY(StaysAfterEscape);
    QVERIFY(StaysAfterSecondClose);
    Buttons.sort();
    QCOMPARE(Buttons,
             QStringList({"丢弃", "另存到别处…", "复制到剪贴板", "重试"}));
    QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("1\r\n"));
  }

  // A folder that refuses new files (a failing create call stands for
  // it) while the page may be written: a warning at start, and the page
  // is written in place at close.
  void folderThatRefusesNewFilesGetsThePageInPlace() {
    WriteBytes(Paths.ResultsFile, "1\r\n");
    QVERIFY(QFile::setPermissions(Paths.ResultsFile,
                                  QFile::ReadOwner | QFile::WriteOwner));
    const ino_t Inode = InodeOf(Paths.ResultsFile);
    WriteSettings({});
    SetCreateCall([](const char *, int, unsigned) -> int {
      errno = EACCES;
      return -1;
    });
    Open();
    CaptureReports(Form.get());
    QVERIFY2(Form->StatusText().contains(QStringLiteral("不能新建文件")),
             qPrintable(Form->StatusText()));
    Type(QStringLiteral("2"));
    QVERIFY(Form->close());
    QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("1\r\n2\r\n"));
    QCOMPARE(InodeOf(Paths.ResultsFile), Inode);
    QCOMPARE(ModeOf(Paths.ResultsFile), mode_t(0600));
    QVERIFY(Failures.isEmpty());
    QVERIFY(Reports.isEmpty());
  }

  void savingThroughALinkKeepsLinkAndMode() {
    const QString Target = Dir->filePath(QStringLiteral("elsewhere.txt"));
    WriteBytes(Target, "1\r\n");
    QVERIFY(
        QFile::setPermissions(Target, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(QFile::link(QStringLiteral("elsewhere.txt"), Paths.ResultsFile));
    Open({});
    Type(QStringLiteral("2"));
    QVERIFY(Form->close());
    QVERIFY(QFileInfo(Paths.ResultsFile).isSymLink());
    QCOMPARE(ReadBytes(Target), QByteArray("1\r\n2\r\n"));
    QCOMPARE(ModeOf(Target), mode_t(0600));
  }

  void readOnlyPageIsRespected() {
    WriteBytes(Paths.ResultsFile, "1\r\n");
    QVERIFY(QFile::setPermissions(Paths.ResultsFile, QFile::ReadOwner |
                                                         QFile::ReadGroup |
                                                         QFile::ReadOther));
    Open({});
    CaptureReports(Form.get());
    QVERIFY2(Form->StatusText().contains(QStringLiteral("只读")),
             qPrintable(Form->StatusText()));
    Type(QStringLiteral("2"));
    QVERIFY(Form->close());
    QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("1\r\n"));
    QCOMPARE(ModeOf(Paths.ResultsFile), mode_t(0444));
    QCOMPARE(ReadBytes(Beside(2)), QByteArray("1\r\n2\r\n"));
    QCOMPARE(Reports.size(), 1);
  }

  void unchangedPageIsNotWritten() {
    // LF line breaks and a byte-order mark: any rewrite would change them.
    const QByteArray Page("\xEF\xBB\xBF"
                          "1+1=2\n;note\n");
    WriteBytes(Paths.ResultsFile, Page);
    Open({});
    QCOMPARE(Text(), QStringLiteral("1+1=2\n;note\n"));
    QVERIFY(Form->close());
    QCOMPARE(ReadBytes(Paths.ResultsFile), Page);
  }

  // Ctrl+S writes the page at once, from any page of the window, and says
  // so (in either language); it is an explicit request, so it saves with
  // the setting off too.
  void ctrlSSavesAtOnce() {
    for (const char *Saving : {"0", "1"}) {
      const bool English = Saving[0] == '1';
      SetCommandLineLanguage(English ? TLanguage::English : TLanguage::Chinese);
      QFile::remove(Paths.ResultsFile);
      Open({{KeySaveResults, Saving}});
      Form->SetAutosaveDelays(60000, 60000);
      Type(QStringLiteral("1+2"));
      Enter();
      Key(Qt::Key_S, Qt::ControlModifier);
      QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("1+2=3\r\n"));
      QCOMPARE(Form->StatusText(),
               English ? QStringLiteral("Saved") : QStringLiteral("已保存"));
      QCOMPARE(Text(), QStringLiteral("1+2=3\n"));
      Type(QStringLiteral("4"));
      Form->ToolButton2Click(); // the settings page
      QTest::keyClick(Form.get(), Qt::Key_S, Qt::ControlModifier);
      QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("1+2=3\r\n4\r\n"));
      Form.reset();
    }
  }

  void changesAreSavedWithoutClosing_data() {
    QTest::addColumn<int>("afterLastChange");
    QTest::addColumn<int>("longest");
    QTest::newRow("typing pauses") << 20 << 60000;
    QTest::newRow("typing goes on") << 60000 << 20;
  }

  // A few seconds after a change (here shortened), or at the latest a
  // few seconds more during continuous typing, the page holds the text:
  // a window that is killed loses no more than those seconds. With the
  // save-results setting off nothing is written.
  void changesAreSavedWithoutClosing() {
    QFETCH(int, afterLastChange);
    QFETCH(int, longest);
    WriteBytes(Paths.ResultsFile, "1\r\n");
    Open({});
    Form->SetAutosaveDelays(afterLastChange, longest);
    Type(QStringLiteral("2"));
    QTRY_COMPARE(ReadBytes(Paths.ResultsFile), QByteArray("1\r\n2\r\n"));
    QVERIFY(Form->isVisible());
    Type(QStringLiteral("3"));
    QTRY_COMPARE(ReadBytes(Paths.ResultsFile), QByteArray("1\r\n23\r\n"));
    // Saved by the page's rules: changed on disk, the text goes beside.
    WriteBytes(Paths.ResultsFile, "elsewhere\r\n");
    Type(QStringLiteral("4"));
    QTRY_COMPARE(ReadBytes(Beside(2)), QByteArray("1\r\n234\r\n"));
    QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("elsewhere\r\n"));
    Form.reset();

    WriteBytes(Paths.ResultsFile, "1\r\n");
    Open({{KeySaveResults, "1"}});
    Form->SetAutosaveDelays(afterLastChange, longest);
    Type(QStringLiteral("2"));
    QTest::qWait(200);
    QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("1\r\n"));
  }

  // The second window saves its copy beside the page on its own too: into
  // one file, written over by each save, named once in the status bar and
  // again at close.
  void secondWindowSavesIntoOneCopyBeside() {
    WriteBytes(Paths.ResultsFile, "1\r\n");
    Open({});
    auto Second = std::make_unique<Tform1>(Paths);
    CaptureReports(Second.get());
    Second->SetAutosaveDelays(20, 60000);
    Second->show();
    QTest::keyClicks(Second->mmo1, QStringLiteral("2"));
    QTRY_COMPARE(ReadBytes(Beside(2)), QByteArray("1\r\n2\r\n"));
    QVERIFY2(Second->StatusText().contains(QDir::toNativeSeparators(Beside(2))),
             qPrintable(Second->StatusText()));
    QTest::keyClicks(Second->mmo1, QStringLiteral("3"));
    QTRY_COMPARE(ReadBytes(Beside(2)), QByteArray("1\r\n23\r\n"));
    QVERIFY(!QFile::exists(Beside(3)));
    QVERIFY2(!Second->StatusText().contains(QStringLiteral("另存为")),
             qPrintable(Second->StatusText()));
    QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("1\r\n"));
    QVERIFY(Second->close());
    QCOMPARE(Reports.size(), 1);
    QVERIFY(Reports[0].contains(QDir::toNativeSeparators(Beside(2))));
    QVERIFY(!QFile::exists(Beside(3)));
  }

  // An autosave that cannot write anywhere asks nothing: the status bar
  // says it, and the next change tries again.
  void failedAutosaveOnlyTellsAndTriesAgain() {
    WriteBytes(Paths.ResultsFile, "1\r\n");
    Open({});
    CaptureReports(Form.get());
    Form->SetAutosaveDelays(20, 60000);
    WriteError = ENOSPC;
    FailingFolder = QFile::encodeName(Dir->path()) + "/计算结果";
    SetWriteCall(WriteFailingIn);
    Type(QStringLiteral("2"));
    QTRY_VERIFY2(
        Form->StatusText().startsWith(QStringLiteral("计算结果未能保存")),
        qPrintable(Form->StatusText()));
    QVERIFY(Failures.isEmpty());
    QVERIFY(Form->isVisible());
    SetWriteCall(nullptr);
    Type(QStringLiteral("3"));
    QTRY_COMPARE(ReadBytes(Paths.ResultsFile), QByteArray("1\r\n23\r\n"));
    QCOMPARE(Form->StatusText(), QStringLiteral("已保存"));
    QVERIFY(Failures.isEmpty());
  }

  // Bytes that are text in no encoding are kept in a backup, named in the
  // status bar, before the page is written over.
  void undecodablePageIsBackedUp() {
    const QByteArray Page("1+1=2\r\n\x80\xff\r\n");
    WriteBytes(Paths.ResultsFile, Page);
    Open({});
    const QString Backup = Dir->filePath(QStringLiteral("计算结果.txt.bak"));
    QVERIFY2(Form->StatusText().contains(QDir::toNativeSeparators(Backup)),
             qPrintable(Form->StatusText()));
    QCOMPARE(ReadBytes(Backup), Page);
    QVERIFY(Form->close()); // unchanged: nothing written
    QCOMPARE(ReadBytes(Paths.ResultsFile), Page);
    Open();
    Type(QStringLiteral("7"));
    QVERIFY(Form->close());
    QVERIFY(ReadBytes(Paths.ResultsFile).endsWith("7\r\n"));
    QCOMPARE(ReadBytes(Backup), Page);
    QVERIFY(!QFile::exists(Backup + QStringLiteral("2")));
  }

  // UTF-8 lines with one line from a Latin-1 editor: the UTF-8 lines read
  // as they are, and the original is backed up before it is written over.
  void pageOfMixedLinesIsReadLineByLineAndBackedUp() {
    const QByteArray Page("1+1=2\r\n单价 3\r\nM\xFCller 4\r\n");
    WriteBytes(Paths.ResultsFile, Page);
    Open({});
    QVERIFY(Text().startsWith(QStringLiteral("1+1=2\n单价 3\nM")));
    const QString Backup = Dir->filePath(QStringLiteral("计算结果.txt.bak"));
    QVERIFY2(Form->StatusText().contains(QDir::toNativeSeparators(Backup)),
             qPrintable(Form->StatusText()));
    QCOMPARE(ReadBytes(Backup), Page);
    Type(QStringLiteral("7"));
    QVERIFY(Form->close());
    QVERIFY(ReadBytes(Paths.ResultsFile).startsWith("1+1=2\r\n单价 3\r\n"));
    QCOMPARE(ReadBytes(Backup), Page);
  }

  void settingsLineThatIsNoText_data() {
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::newRow("Latin-1 comment")
        << QByteArray("[结果]\n") << QByteArray("[结果]\n; r\xE9sultats\n");
    QTest::newRow("Latin-1 on the save key")
        << QByteArray("保存结果=0\n")
        << QByteArray("保存结果=0 ; d\xE9j\xE0\n");
  }

  // A byte that is no UTF-8 in the settings costs its own line only: the
  // other settings are read, saving stays on, the status bar names the
  // line, and the line is written back byte for byte.
  void settingsLineThatIsNoText() {
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    WriteSettings({{KeyDecimals, "2"}});
    QByteArray Bytes = ReadBytes(Paths.SettingsFile);
    QVERIFY(Bytes.contains(from));
    Bytes.replace(from, to);
    WriteBytes(Paths.SettingsFile, Bytes);
    const QByteArray Kept = to.mid(to.lastIndexOf('\n', to.size() - 2) + 1);
    Open();
    QVERIFY2(Form->StatusText().contains(QStringLiteral("配置.ini 第")),
             qPrintable(Form->StatusText()));
    QCOMPARE(Form->RzSpinEdit1->value(), 2);
    QVERIFY(Form->RzCheckBox1->isChecked());
    Type(QStringLiteral("5"));
    QVERIFY(Form->close());
    QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("5\r\n"));
    QVERIFY(ReadBytes(Paths.SettingsFile).contains(Kept));
    QCOMPARE(ReadSetting(StoredSettings(), KeyDecimals), "2");
  }

  void leftoversOfAnInterruptedSaveAreCleanedUp() {
    // Pid 999999999 is beyond any pid_max: that process is gone.
    WriteBytes(Paths.ResultsFile, "1\r\n");
    const QString Same = Paths.ResultsFile + QStringLiteral(".tmp999999999-0");
    const QString Newer = Paths.ResultsFile + QStringLiteral(".tmp999999999-1");
    const QString Settings =
        Paths.SettingsFile + QStringLiteral(".tmp999999999-2");
    WriteBytes(Same, "1\r\n");
    WriteBytes(Newer, "1\r\n2\r\n");
    WriteBytes(Settings, "[结果]\n");
    Open({});
    QVERIFY(!QFile::exists(Same));
    QVERIFY(!QFile::exists(Newer));
    QVERIFY(!QFile::exists(Settings));
    QCOMPARE(ReadBytes(Beside(2)), QByteArray("1\r\n2\r\n"));
    QVERIFY2(Form->StatusText().contains(QDir::toNativeSeparators(Beside(2))),
             qPrintable(Form->StatusText()));
  }

  // Any integer in the settings file is a place the window can take.
  void extremeWindowPlace() {
    Open({{KeyWindowLeft, "2147483647"},
          {KeyWindowTop, "-2147483648"},
          {KeyWindowWidth, "2147483647"},
          {KeyWindowHeight, "-2147483648"}});
    QVERIFY(Form->isVisible());
    QVERIFY(
        Form->screen()->availableGeometry().contains(Form->frameGeometry()));
  }

  // --- language ------------------------------------------------------------

  void language_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("option");
    QTest::newRow("setting zh") << false << "zh"
                                << "";
    QTest::newRow("setting en") << true << "en"
                                << "";
    QTest::newRow("setting en_GB with blanks") << true << " en_GB "
                                               << "";
    QTest::newRow("--chinese before setting en") << false << "en"
                                                 << "zh";
    QTest::newRow("--english before setting zh") << true << "zh"
                                                 << "en";
  }

  void language() {
    QFETCH(bool, english);
    QFETCH(QString, setting);
    QFETCH(QString, option);
    if (!option.isEmpty())
      SetCommandLineLanguage(ParseLanguageName(option.toStdString()));
    Open({{KeyLanguage, setting.toStdString()}});
    QCOMPARE(Captions(*Form), english ? EnglishCaptions : ChineseCaptions);

    QTest::mouseClick(Form->ToolButton3, Qt::LeftButton);
    QCOMPARE(Form->mmoHelp->toPlainText().split(QLatin1Char('\n')),
             FromLines(english
                           ? std::span<const std::string_view>(HelpLinesEnglish)
                           : std::span<const std::string_view>(HelpLines)));

    // Compile errors on the page, run faults in the status bar.
    QTest::mouseClick(Form->ToolButton1, Qt::LeftButton);
    Type(QStringLiteral("1+"));
    Enter();
    QCOMPARE(Text(),
             "1+\n" +
                 QString::fromStdString(english ? TCompile::GetErrorPlain(7)
                                                : TCompile::GetErrorGB(7)) +
                 "\n");
    Form->mmo1->clear();
    Type(QStringLiteral("0/X"));
    Enter();
    QCOMPARE(Form->StatusText(),
             english ? QStringLiteral(
                           "Invalid operation; X is not defined, counted as 0")
                     : "无效运算；X 未定义，按 0 计算");
    for (TRunFault Fault :
         {TRunFault::InvalidOperation, TRunFault::DivisionByZero,
          TRunFault::Overflow, TRunFault::BadAddress, TRunFault::Stopped,
          TRunFault::NotCompiled}) {
      const QString Chinese =
          QString::fromStdString(TCompile::GetRunFaultGB(Fault));
      QCOMPARE(FaultCaption(Fault, TLanguage::Chinese), Chinese);
      const QString English =
          QString::fromStdString(TCompile::GetRunFaultEnglish(Fault));
      QCOMPARE(FaultCaption(Fault, TLanguage::English).toLower(), English);
      QVERIFY(FaultCaption(Fault, TLanguage::English)[0].isUpper());
    }

    // Qt's own dialogs speak the same language.
    QFontDialog FontDialog;
    QStringList FontLabels;
    for (QLabel *Label : FontDialog.findChildren<QLabel *>())
      FontLabels << Label->text();
    QVERIFY2(FontLabels.contains(english ? "&Font" : "字体(&F)"),
             qPrintable(FontLabels.join(u'|')));
    QMessageBox Box(QMessageBox::Warning, QString(), QString(),
                    QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(Box.button(QMessageBox::Cancel)->text(),
             english ? QStringLiteral("Cancel") : "取消");

    // The window never writes the key itself.
    Form->close();
    QCOMPARE(ReadSetting(StoredSettings(), KeyLanguage),
             setting.trimmed().toStdString());
  }

  // Run by the test command under a Chinese and under an English locale
  // (LANG alone, the other locale variables empty).
  void windowFollowsTheLocale() {
    for (const char *Name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
      if (!qEnvironmentVariableIsEmpty(Name))
        QSKIP("only LANG may choose the locale here");
    const bool Chinese = qEnvironmentVariable("LANG").startsWith("zh_");
    Open({});
    QCOMPARE(Captions(*Form), Chinese ? ChineseCaptions : EnglishCaptions);
    // Messages in the locale's language, in plain English there, with the
    // column in the line as typed although a definition rewrote it.
    Form->mmo1->setPlainText(QStringLiteral("rent := 750\nrent×(months+2"));
    PlaceCaretAtEndOfLine(1);
    Enter();
    const QString Plain = QStringLiteral("Missing ')'");
    QCOMPARE(Form->StatusText(), Chinese ? "第 2 行第 6 列：" + Message(8)
                                         : "Line 2, column 6: " + Plain);
    QCOMPARE(Form->mmo1->document()->lastBlock().previous().text(),
             Chinese ? Message(8) : Plain);
    Form->close();
    Open({{KeyLanguage, "auto"}});
    QCOMPARE(Captions(*Form), Chinese ? ChineseCaptions : EnglishCaptions);
  }
};

QTEST_MAIN(TestTform1)
#include "test_tform1.moc"
