// The calculator window driven by key events on the offscreen platform.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <clocale>
#include <memory>

#include "core/help_text.h"
#include "core/settings_keys.h"
#include "gui/find_dialog.h"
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

  std::unique_ptr<QTemporaryDir> Dir;
  TFormPaths Paths;
  std::unique_ptr<Tform1> Form;
  QPalette Light;

private slots:
  void init() {
    QLocale::setDefault(QLocale::c());
    Dir = std::make_unique<QTemporaryDir>();
    QVERIFY(Dir->isValid());
    Paths.SettingsFile = Dir->filePath(QStringLiteral("配置.ini"));
    Paths.ResultsFile = Dir->filePath(QStringLiteral("计算结果.txt"));
    Paths.HelpFile = Dir->filePath(QStringLiteral("readme.txt"));
  }

  void initTestCase() { Light = QApplication::palette(); }

  void cleanup() {
    Form.reset();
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
    QTest::newRow("infinity") << "0"
                              << "1/0"
                              << "1/0=INF\n";
    QTest::newRow("infinity, 2 decimals") << "2"
                                          << "1/0"
                                          << "1/0=INF\n";
    QTest::newRow("-infinity, 2 decimals") << "2"
                                           << "-1/0"
                                           << "-1/0=-INF\n";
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

  // The caret line is where the caret stands, at whichever end of the
  // selection that is.
  void evaluationWithASelection_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("shown");
    QTest::newRow("backward, Shift+Up from line 2")
        << 1 << int(Qt::Key_Up) << "1+2=3\n\n5+5";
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
    QCOMPARE(Text(), QStringLiteral("1+2=3\n\n5+5"));
    // Undo until the text is back; each step shows its snapshot.
    for (int Step = 0; Step < 2 && Text() != QStringLiteral("1+2\n5+5"); ++Step)
      Key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(Text(), QStringLiteral("1+2\n5+5"));
    QCOMPARE(Form->mmo1->textCursor().position(), 3);
    QCOMPARE(Form->mmo1->textCursor().anchor(), 7);
    Enter();
    QCOMPARE(Text(), QStringLiteral("1+2=3\n\n5+5"));
  }

  void compileErrors_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("after");
    QTest::newRow("missing operand") << "1+" << 0 << "1+\n" + Message(7) + "\n";
    QTest::newRow("outside the domain")
        << "SQRT(-1)" << 0 << "SQRT(-1)\n" + Message(10) + "\n";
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
    QTest::newRow("division by zero") << "1/X"
                                      << "除数为零";
    QTest::newRow("invalid operation") << "0/X"
                                       << "无效运算";
    QTest::newRow("overflow") << "(X+1E300)*1E300"
                              << "溢出";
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
            Form->RzCheckBox6->isChecked());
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
        {Form->RzCheckBox6, KeyStayOnTop}};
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
    QTest::newRow("on the screen") << QRect(100, 50, 300, 320) << true;
    QTest::newRow("off the screen") << QRect(5000, 4000, 300, 320) << false;
    QTest::newRow("half off") << QRect(-200, 10, 300, 320) << false;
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
    QCOMPARE(Lines.size(), 16);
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

  void escapeCloses() {
    Open({});
    Type(QStringLiteral("6"));
    Key(Qt::Key_Escape);
    QVERIFY(!Form->isVisible());
    QCOMPARE(ReadBytes(Paths.ResultsFile), QByteArray("6\r\n"));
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
};

QTEST_MAIN(TestTform1)
#include "test_tform1.moc"
