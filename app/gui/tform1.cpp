#include "gui/tform1.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QGroupBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTextBlock>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <future>
#include <span>
#include <stdexcept>
#include <thread>

#include "core/app_paths.h"
#include "core/help_text.h"
#include "core/key_translation.h"
#include "core/line_evaluation.h"
#include "core/multiple_undo.h"
#include "core/page_file.h"
#include "core/page_script.h"
#include "core/results_file.h"
#include "core/screen_fit.h"
#include "core/settings_keys.h"
#include "core/text_codec.h"
#include "gui/find_dialog.h"
#include "gui/key_state.h"
#include "gui/language.h"
#include "gui/page_completer.h"
#include "gui/page_highlighter.h"
#include "gui/page_preview.h"
#include "gui/results_page.h"
#include "gui/status_label.h"
#include "gui/svg_icon.h"

namespace {

constexpr int UndoSlots = 12;
// Designed place and client size of the window, in logical pixels at the
// designed font; the size grows with larger fonts.
constexpr int DesignedLeft = 457;
constexpr int DesignedTop = 200;
constexpr QSize DesignedClient(262, 278);
// The editor's font colour of a first run, a near-black.
constexpr int DefaultFontColor = 1118481;
// A run that takes longer than this shows that the window is busy.
constexpr std::chrono::milliseconds BusyAfter(150);
// The preview waits this long after the last change of the page or of the
// caret, so that typing is not slowed down by previews nobody reads.
constexpr int PreviewDelayMs = 100;
// The page is saved this long after the last change, and during continuous
// typing at the latest this long after the first unsaved change: a killed
// window loses no more than that.
constexpr int AutosaveDelayMs = 3000;
constexpr int AutosaveLongestMs = 10000;

QString FromUtf8(std::string_view Text) {
  return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

std::filesystem::path ToPath(const QString &File) {
  return std::filesystem::path(QFile::encodeName(File).toStdString());
}

QColor ColorFromSetting(int Value) {
  return QColor(Value & 0xFF, (Value >> 8) & 0xFF, (Value >> 16) & 0xFF);
}

int ColorToSetting(const QColor &Color) {
  return Color.red() | (Color.green() << 8) | (Color.blue() << 16);
}

double Luminance(const QColor &Color) {
  return (0.299 * Color.redF() + 0.587 * Color.greenF() +
          0.114 * Color.blueF());
}

// The status bar's caption while it has nothing else to say.
QString SupportText() {
  return QCoreApplication::translate("Tform1", "Tallix 项目问题页");
}

} // namespace

// The compiler's texts run on after a line number; alone in the status
// bar the English one starts with a capital.
QString FaultCaption(TRunFault Fault, TLanguage Language) {
  if (Language == TLanguage::Chinese)
    return FromUtf8(TCompile::GetRunFaultGB(Fault));
  QString Text = FromUtf8(TCompile::GetRunFaultEnglish(Fault));
  if (!Text.isEmpty())
    Text[0] = Text[0].toUpper();
  return Text;
}

TFormPaths DefaultFormPaths() {
  TFormPaths Paths;
  const std::filesystem::path Settings =
      ChooseSettingsPath(ToPath(QCoreApplication::applicationDirPath()));
  Paths.SettingsFile = QFile::decodeName(Settings.c_str());
  const QDir Current = QDir::current();
  Paths.ResultsFile = Current.absoluteFilePath(FromUtf8(ResultsFileName));
  Paths.HelpFile = Current.absoluteFilePath(FromUtf8(HelpFileName));
  return Paths;
}

Tform1::Tform1(const TFormPaths &Paths, QWidget *Parent)
    : QMainWindow(Parent), Paths(Paths), Editor(nullptr) {
  ApplyLanguage();
  BuildWindow();
  Editor = TQtEditor(mmo1);
  ChooseFont = [this](TFontChoice &Choice) {
    bool Accepted = false;
    QFont Initial(Choice.Name);
    Initial.setPointSize(std::max(Choice.Size, 1));
    const QFont Font =
        QFontDialog::getFont(&Accepted, Initial, this, tr("字体"));
    if (!Accepted)
      return false;
    const QColor Color = QColorDialog::getColor(ColorFromSetting(Choice.Color),
                                                this, tr("字体颜色"));
    if (!Color.isValid())
      return false;
    Choice.Name = Font.family();
    Choice.Size = Font.pointSize() > 0 ? Font.pointSize() : Choice.Size;
    Choice.Color = ColorToSetting(Color);
    return true;
  };
  ReportClose = [this](const QString &Text) {
    QMessageBox::information(this, QString::fromUtf8(ApplicationTitle), Text);
  };
  ChooseOnSaveFailure = [this](const QString &Text) {
    QMessageBox Box(QMessageBox::Warning, QString::fromUtf8(ApplicationTitle),
                    Text + QStringLiteral("\n\n") +
                        tr("窗口保持打开，直到文字有了去处。"),
                    QMessageBox::NoButton, this);
    QPushButton *Retry = Box.addButton(tr("重试"), QMessageBox::AcceptRole);
    QPushButton *Elsewhere =
        Box.addButton(tr("另存到别处…"), QMessageBox::ActionRole);
    QPushButton *Clipboard =
        Box.addButton(tr("复制到剪贴板"), QMessageBox::ActionRole);
    QPushButton *Discard =
        Box.addButton(tr("丢弃"), QMessageBox::DestructiveRole);
    Box.setDefaultButton(Retry);
    Box.exec();
    if (Box.clickedButton() == Retry)
      return TSaveFailureChoice::Retry;
    if (Box.clickedButton() == Elsewhere)
      return TSaveFailureChoice::SaveElsewhere;
    if (Box.clickedButton() == Clipboard)
      return TSaveFailureChoice::CopyToClipboard;
    if (Box.clickedButton() == Discard)
      return TSaveFailureChoice::Discard;
    return TSaveFailureChoice::KeepOpen;
  };
  ChooseSaveFile = [this] {
    return QFileDialog::getSaveFileName(
        this, tr("另存计算结果"),
        QDir::home().filePath(QFileInfo(this->Paths.ResultsFile).fileName()),
        tr("文本文件 (*.txt);;所有文件 (*)"));
  };
  FormCreate();
}

Tform1::~Tform1() = default;

// --- building the window ---------------------------------------------------

void Tform1::ApplyLanguage() {
  const TSettingsStore Stored(ToPath(Paths.SettingsFile));
  Language = ChooseWindowLanguage(ReadSetting(Stored, KeyLanguage));
  InstallTranslations(Language);
}

void Tform1::BuildWindow() {
  setWindowTitle(QString::fromUtf8(WindowCaption));
  setContextMenuPolicy(Qt::PreventContextMenu);

  ToolBar1 = new QToolBar(this);
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->toggleViewAction()->setVisible(false);
  const int IconSide = fontMetrics().height();
  ToolBar1->setIconSize(QSize(IconSide, IconSide));
  addToolBar(Qt::TopToolBarArea, ToolBar1);
  auto AddButton = [this](const QString &Caption, const QString &Picture,
                          void (Tform1::*Handler)()) {
    auto *Button = new QToolButton(ToolBar1);
    Button->setText(Caption);
    Button->setIcon(SvgIcon(Picture));
    Button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Button->setAutoRaise(true);
    // 65 pixels wide at the designed font, more for larger fonts.
    Button->setMinimumWidth(std::max(Button->sizeHint().width(),
                                     static_cast<int>(65 * DesignScale())));
    connect(Button, &QToolButton::clicked, this, Handler);
    ToolBar1->addWidget(Button);
    return Button;
  };
  ToolButton1 = AddButton(tr("计算"), QStringLiteral(":/icons/calculate.svg"),
                          &Tform1::ToolButton1Click);
  ToolButton2 = AddButton(tr("设置"), QStringLiteral(":/icons/settings.svg"),
                          &Tform1::ToolButton2Click);
  ToolButton3 = AddButton(tr("帮助"), QStringLiteral(":/icons/help.svg"),
                          &Tform1::ToolButton3Click);
  ToolButton4 = AddButton(tr("退出"), QStringLiteral(":/icons/exit.svg"),
                          &Tform1::ToolButton4Click);

  PageControl1 = new QStackedWidget(this);
  setCentralWidget(PageControl1);

  TabSheet1 = new QWidget;
  auto *EditorLayout = new QVBoxLayout(TabSheet1);
  EditorLayout->setContentsMargins(0, 0, 0, 0);
  mmo1 = new TMemo(TabSheet1);
  mmo1->setObjectName(QStringLiteral("mmo1"));
  ConnectEditor();
  mmo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmo1->setUndoRedoEnabled(false);
  mmo1->setToolTip(tr("表达式请在一行内全部输完！！！"));
  EditorLayout->addWidget(mmo1);

  const bool English = Language == TLanguage::English;
  Highlighter = new TPageHighlighter(mmo1);
  Highlighter->SetEnglish(English);
  Completer = new TPageCompleter(mmo1);
  // Choosing a completion changes the text: the undo ring keeps the text
  // before it, as it does before the editing keys.
  Completer->BeforeInsert = [this] { TakeSnapshot(); };
  mmo1->SetCompleter(Completer);
  Preview = new TPagePreview(this);
  Preview->SetEnglish(English);
  connect(Preview, &TPagePreview::Ready, this, &Tform1::ShowPreview);
  PreviewTimer = new QTimer(this);
  PreviewTimer->setSingleShot(true);
  PreviewTimer->setInterval(PreviewDelayMs);
  connect(PreviewTimer, &QTimer::timeout, this, &Tform1::RequestPreview);
  // A key makes the running preview out of date: it stops at once, and the
  // next one starts when typing pauses.
  for (auto Signal :
       {&QPlainTextEdit::textChanged, &QPlainTextEdit::cursorPositionChanged}) {
    connect(mmo1, Signal, Preview, &TPagePreview::Cancel);
    connect(mmo1, Signal, PreviewTimer, qOverload<>(&QTimer::start));
  }

  TabSheet2 = new QWidget;
  auto *HelpLayout = new QVBoxLayout(TabSheet2);
  HelpLayout->setContentsMargins(0, 0, 0, 0);
  mmoHelp = new QPlainTextEdit(TabSheet2);
  mmoHelp->setReadOnly(true);
  mmoHelp->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QFont HelpFont(QStringLiteral("Times New Roman"));
  HelpFont.setPixelSize(14);
  mmoHelp->setFont(HelpFont);
  HelpLayout->addWidget(mmoHelp);

  TabSheet3 = new QWidget;
  BuildSettingsPage();

  PageControl1->addWidget(TabSheet1);
  PageControl1->addWidget(TabSheet2);
  PageControl1->addWidget(TabSheet3);

  BuildStatusBar();

  EditorMenu = new QMenu(this);
  auto AddCommand = [this](const QString &Caption, const QKeySequence &Keys,
                           void (Tform1::*Handler)()) {
    QAction *Action = EditorMenu->addAction(Caption, this, Handler);
    Action->setShortcut(Keys);
    // The editor runs these keys itself; the menu only shows them.
    Action->setShortcutContext(Qt::WidgetShortcut);
    return Action;
  };
  AddCommand(tr("撤销(&U)"), QKeySequence(Qt::CTRL | Qt::Key_Z),
             &Tform1::UndoClick);
  AddCommand(tr("重做(&R)"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z),
             &Tform1::RedoClick);
  EditorMenu->addSeparator();
  AddCommand(tr("剪切(&T)"), QKeySequence(Qt::CTRL | Qt::Key_X),
             &Tform1::CutClick);
  AddCommand(tr("复制(&C)"), QKeySequence(Qt::CTRL | Qt::Key_C),
             &Tform1::CopyClick);
  AddCommand(tr("粘贴(&P)"), QKeySequence(Qt::CTRL | Qt::Key_V),
             &Tform1::PasteClick);
  EditorMenu->addSeparator();
  AddCommand(tr("清除(&C)"), QKeySequence(Qt::CTRL | Qt::Key_D),
             &Tform1::ClearClick);

  FindDialog = new TFindDialog(mmo1, this);
  connect(FindDialog, &TFindDialog::Searched, this, &Tform1::FindSearched);

  // Ctrl+S saves at once, from any page of the window.
  auto *Save = new QAction(this);
  Save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  connect(Save, &QAction::triggered, this, &Tform1::SaveClick);
  addAction(Save);
  AutosaveTimer = new QTimer(this);
  AutosaveTimer->setSingleShot(true);
  AutosaveTimer->setInterval(AutosaveDelayMs);
  AutosaveLimit = new QTimer(this);
  AutosaveLimit->setSingleShot(true);
  AutosaveLimit->setInterval(AutosaveLongestMs);
  for (QTimer *Timer : {AutosaveTimer, AutosaveLimit})
    connect(Timer, &QTimer::timeout, this, &Tform1::AutosavePage);
  connect(mmo1, &QPlainTextEdit::textChanged, this, &Tform1::PageChanged);

  // The window sees keys before its controls do (for Escape), and the
  // application's palette changes.
  qApp->installEventFilter(this);

  ApplyEditorFont(TFontChoice{QStringLiteral("Times New Roman"), 12, 1118481});
}

// The editor's keys and commands come to the window's handlers. KeyTyped
// hands its character back, so it stays a direct call.
void Tform1::ConnectEditor() {
  connect(mmo1, &TMemo::UndoRequested, this, &Tform1::UndoClick);
  connect(mmo1, &TMemo::RedoRequested, this, &Tform1::RedoClick);
  connect(mmo1, &TMemo::CutRequested, this, &Tform1::CutClick);
  connect(mmo1, &TMemo::CopyRequested, this, &Tform1::CopyClick);
  connect(mmo1, &TMemo::PasteRequested, this, &Tform1::PasteClick);
  connect(mmo1, &TMemo::ClearRequested, this, &Tform1::ClearClick);
  connect(mmo1, &TMemo::FindRequested, this, &Tform1::FindClick);
  connect(mmo1, &TMemo::FindNextRequested, this, &Tform1::FindNextClick);
  connect(mmo1, &TMemo::MenuRequested, this, &Tform1::ShowEditorMenu);
  connect(mmo1, &TMemo::KeyDown, this, &Tform1::mmo1KeyDown);
  connect(mmo1, &TMemo::KeyTyped, this, &Tform1::mmo1KeyPress,
          Qt::DirectConnection);
  connect(mmo1, &TMemo::EnterDone, this, &Tform1::mmo1EnterDone);
  connect(mmo1, &TMemo::InputRefused, this, &Tform1::BusyInputRefused);
}

void Tform1::BuildSettingsPage() {
  auto *PageLayout = new QVBoxLayout(TabSheet3);
  auto *Group = new QGroupBox(tr("功能选项设置"), TabSheet3);
  PageLayout->addWidget(Group);
  PageLayout->addStretch();
  auto *Layout = new QVBoxLayout(Group);

  auto *DecimalsRow = new QHBoxLayout;
  auto *DecimalsLabel = new QLabel(tr("计算结果中小数点位数"), Group);
  RzSpinEdit1 = new QSpinBox(Group);
  RzSpinEdit1->setRange(0, 9);
  RzSpinEdit1->setValue(0);
  DecimalsLabel->setBuddy(RzSpinEdit1);
  DecimalsRow->addWidget(DecimalsLabel);
  DecimalsRow->addWidget(RzSpinEdit1);
  DecimalsRow->addStretch();
  Layout->addLayout(DecimalsRow);
  connect(RzSpinEdit1, &QSpinBox::valueChanged, this,
          &Tform1::RzSpinEdit1Change);

  auto AddBox = [&](const QString &Caption, bool Designed,
                    void (Tform1::*Handler)()) {
    auto *Box = new QCheckBox(Caption, Group);
    Box->setChecked(Designed);
    Box->setAttribute(Qt::WA_Hover);
    // Clicks only: restoring the settings sets the boxes without writing.
    connect(Box, &QCheckBox::clicked, this, Handler);
    Layout->addWidget(Box);
    return Box;
  };
  RzCheckBox1 = AddBox(tr("保存计算结果"), true, &Tform1::RzCheckBox1Click);
  RzCheckBox2 = AddBox(tr("复制计算结果"), true, &Tform1::RzCheckBox2Click);
  RzCheckBox3 = AddBox(tr("复制到剪贴板"), false, &Tform1::RzCheckBox3Click);
  RzCheckBox4 = AddBox(tr("笔记本用户"), false, &Tform1::RzCheckBox4Click);
  RzCheckBox5 = AddBox(tr("*/替换成×÷"), true, &Tform1::RzCheckBox5Click);
  RzCheckBox6 = AddBox(tr("窗口前置"), true, &Tform1::RzCheckBox6Click);
  RzCheckBox7 =
      AddBox(tr("未知名称视为错误"), false, &Tform1::RzCheckBox7Click);
  // The boxes light up under the pointer in the palette's highlight; the
  // stay-on-top box keeps its own colours.
  Group->setStyleSheet(QStringLiteral(
      "QCheckBox:hover { color: palette(highlight); }"
      "QCheckBox#RzCheckBox6:hover { color: rgb(33, 161, 33); }"));
  RzCheckBox6->setObjectName(QStringLiteral("RzCheckBox6"));

  RzLabel1 = new QLabel(Group);
  RzLabel1->setText(tr("<a href=\"font\">单击此处设置字体大小和颜色</a>"));
  RzLabel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse |
                                    Qt::LinksAccessibleByKeyboard);
  RzLabel1->setCursor(Qt::PointingHandCursor);
  connect(RzLabel1, &QLabel::linkActivated, this, &Tform1::RzLabel1Click);
  Layout->addWidget(RzLabel1);
}

void Tform1::BuildStatusBar() {
  QStatusBar *Bar = statusBar();
  Bar->setSizeGripEnabled(false);
  const QFontMetrics Metrics = fontMetrics();
  StatusPane1 = new TStatusLabel(SupportText(), Bar);
  StatusPane1->setMinimumWidth(Metrics.averageCharWidth() * 8);
  StatusPane2 = new QLabel(Bar);
  StatusPane2->setAlignment(Qt::AlignCenter);
  StatusPane2->setMinimumWidth(
      Metrics.horizontalAdvance(QStringLiteral("NUM")) +
      Metrics.averageCharWidth() * 2);
  StatusPane3 = new QLabel(Bar);
  StatusPane3->setAlignment(Qt::AlignCenter);
  StatusPane3->setMinimumWidth(
      Metrics.horizontalAdvance(QStringLiteral("00:00:00 pm")) +
      Metrics.averageCharWidth() * 2);
  BusyBar = new QProgressBar(Bar);
  // Room for "100%" in the bar.
  BusyBar->setFixedWidth(Metrics.horizontalAdvance(QStringLiteral("100%")) +
                         Metrics.averageCharWidth() * 4);
  BusyBar->setMaximumHeight(Metrics.height());
  BusyBar->setFormat(QStringLiteral("%p%"));
  BusyBar->hide();
  Bar->addWidget(StatusPane1, 1);
  Bar->addPermanentWidget(BusyBar);
  Bar->addPermanentWidget(StatusPane2);
  Bar->addPermanentWidget(StatusPane3);

  ClockTimer = new QTimer(this);
  connect(ClockTimer, &QTimer::timeout, this, [this] {
    UpdateClock();
    UpdateNumLock();
  });
  ClockTimer->start(1000);
  UpdateClock();
  UpdateNumLock();

  StatusTimer = new QTimer(this);
  StatusTimer->setSingleShot(true);
  connect(StatusTimer, &QTimer::timeout, this, [this] {
    if (Busy)
      return;
    StatusPane1->setText(SupportText());
    // The message has had its time: the preview may show again.
    PreviewTimer->start();
  });
  ProgressTimer = new QTimer(this);
}

void Tform1::UpdateClock() {
  StatusPane3->setText(QLocale::c().toString(QTime::currentTime(),
                                             QStringLiteral("hh:mm:ss ap")));
}

void Tform1::UpdateNumLock() {
  const std::optional<bool> NumLock = ReadNumLock();
  StatusPane2->setText(NumLock.value_or(false) ? QStringLiteral("NUM")
                                               : QString());
}

QString Tform1::StatusText() const {
  return StatusPane1->text();
}

void Tform1::ShowStartNote(const QString &Text) {
  if (Text.isEmpty())
    return;
  StartNotes << Text;
  ShowStatus(StartNotes.join(tr("；")), 0);
}

void Tform1::ShowStatus(const QString &Text, int Milliseconds) {
  // Another message now has the bar, even one that reads as the preview
  // did (Enter on a line whose preview already showed its error).
  PreviewShown.clear();
  StatusPane1->setText(Text);
  if (Milliseconds > 0)
    StatusTimer->start(Milliseconds);
  else
    StatusTimer->stop();
}

void Tform1::ApplyEditorFont(const TFontChoice &Font) {
  EditorFont = Font;
  QFont EditorTextFont = mmo1->font();
  if (!Font.Name.isEmpty())
    EditorTextFont.setFamily(Font.Name);
  if (Font.Size > 0)
    EditorTextFont.setPointSize(Font.Size);
  mmo1->setFont(EditorTextFont);
  // A colour the user chose is shown as chosen. Only the default
  // near-black gives way to the theme's text colour where it would vanish
  // against the background (a dark theme); the setting keeps it.
  QPalette Palette = QApplication::palette(mmo1);
  const QColor Stored = ColorFromSetting(Font.Color);
  const QColor Base = Palette.color(QPalette::Base);
  if (Font.Color != DefaultFontColor ||
      std::abs(Luminance(Stored) - Luminance(Base)) >= 0.3)
    Palette.setColor(QPalette::Text, Stored);
  mmo1->setPalette(Palette);

  QPalette HelpPalette = QApplication::palette(mmoHelp);
  HelpPalette.setColor(QPalette::Base,
                       HelpPalette.color(QPalette::ToolTipBase));
  HelpPalette.setColor(QPalette::Text,
                       HelpPalette.color(QPalette::ToolTipText));
  mmoHelp->setPalette(HelpPalette);
}

void Tform1::changeEvent(QEvent *Event) {
  QMainWindow::changeEvent(Event);
  if (Event->type() == QEvent::StyleChange)
    ApplyEditorFont(EditorFont);
}

TFontChoice Tform1::StoredFont() const {
  TFontChoice Font = EditorFont;
  Font.Size = ReadIntegerSetting(Settings, KeyFontSize, 12);
  Font.Color = ReadIntegerSetting(Settings, KeyFontColor, 1118481);
  const std::string Name = ReadSetting(Settings, KeyFontName);
  if (!Name.empty())
    Font.Name = FromUtf8(Name);
  return Font;
}

void Tform1::SetStayOnTop(bool On) {
  if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == On)
    return;
  const bool Visible = isVisible();
  setWindowFlag(Qt::WindowStaysOnTopHint, On);
  if (Visible)
    show(); // changing the flags hides the window
}

// --- window events ---------------------------------------------------------

void Tform1::FormCreate() {
  ShowPage(TabSheet1);
  const std::filesystem::path SettingsPath = ToPath(Paths.SettingsFile);
  RemoveLeftoverTemporaries(SettingsPath);
  const bool SettingsRead = Settings.Open(SettingsPath);
  const QSignalBlocker Blocker(RzSpinEdit1);
  if (const std::vector<int> &Kept = Settings.GetKeptLines(); !Kept.empty()) {
    QStringList Lines;
    for (const int Line : Kept)
      Lines << QString::number(Line);
    ShowStartNote(tr("%1 第 %2 行不是可识别的文字，已原样保留")
                      .arg(QFileInfo(Paths.SettingsFile).fileName(),
                           Lines.join(tr("、"))));
    // A line that could not be read never turns saving off: unread, the
    // key keeps its default.
    if (!Settings.HasKey(KeySaveResults.Section, KeySaveResults.Key))
      Settings.Assume(KeySaveResults.Section, KeySaveResults.Key,
                      KeySaveResults.Default);
  }
  if (!SettingsRead) {
    // The file is kept as it is; this run works on the defaults.
    WriteFirstRunDefaults(Settings);
    ShowStartNote(
        tr("无法读取设置文件 %1（%2）：本次使用默认设置，不会写入该文件")
            .arg(QFileInfo(Paths.SettingsFile).fileName(),
                 FileFaultText(Settings.GetReadState(),
                               Settings.GetReadError())));
  }
  if (!SettingsRead || !Settings.FileExists()) {
    // First run: the defaults, which the designed states already show.
    if (SettingsRead && !WriteFirstRunDefaults(Settings))
      ShowStatus(
          tr("无法写入设置文件：%1").arg(FromUtf8(Settings.GetLastError())), 0);
    ApplyEditorFont(TFontChoice{EditorFont.Name, 12, 1118481});
    RzSpinEdit1->setValue(0);
    SetStayOnTop(true);
    ApplyWindowPlace();
    return;
  }
  // A missing or malformed value keeps its default; the rest is restored.
  ApplyEditorFont(StoredFont());
  RzSpinEdit1->setValue(ParseDecimals(ReadSetting(Settings, KeyDecimals)));
  const bool OnTop = IsSettingOn(Settings, KeyStayOnTop);
  RzCheckBox6->setChecked(OnTop);
  SetStayOnTop(OnTop);
  RzCheckBox1->setChecked(IsSettingOn(Settings, KeySaveResults));
  RzCheckBox2->setChecked(IsSettingOn(Settings, KeyCopyResult));
  RzCheckBox3->setChecked(IsSettingOn(Settings, KeyToClipboard));
  RzCheckBox4->setChecked(IsSettingOn(Settings, KeyLaptopMode));
  RzCheckBox5->setChecked(IsSettingOn(Settings, KeySignReplacement));
  RzCheckBox7->setChecked(IsSettingOn(Settings, KeyStrictNames));
  auto Place = [this](const TSettingKey &Key) {
    return ParseInteger(ReadSetting(Settings, Key));
  };
  PlaceHeight = Place(KeyWindowHeight);
  PlaceWidth = Place(KeyWindowWidth);
  PlaceTop = Place(KeyWindowTop);
  PlaceLeft = Place(KeyWindowLeft);
  ApplyWindowPlace();
}

double Tform1::DesignScale() const {
  // The window was laid out for a font with lines 14 pixels high.
  return std::max(1.0, fontMetrics().height() / 14.0);
}

void Tform1::ApplyWindowPlace() {
  const QRect Frame = frameGeometry();
  const int FrameWidth = Frame.width() - width();
  const int FrameHeight = Frame.height() - height();
  const double Scale = DesignScale();
  // Wide enough for the four tool-bar buttons whatever the font.
  const QSize Client(std::max(static_cast<int>(DesignedClient.width() * Scale),
                              ToolBar1->sizeHint().width()),
                     static_cast<int>(DesignedClient.height() * Scale));
  // The layout never lets the window be smaller than its contents need;
  // fit the size it will really have.
  const QSize Least = minimumSizeHint();
  const TRect Outer{
      PlaceLeft.value_or(DesignedLeft), PlaceTop.value_or(DesignedTop),
      std::max(PlaceWidth.value_or(Client.width() + FrameWidth),
               Least.width() + FrameWidth),
      std::max(PlaceHeight.value_or(Client.height() + FrameHeight),
               Least.height() + FrameHeight)};
  std::vector<TRect> Screens;
  QList<QScreen *> All = QGuiApplication::screens();
  if (QScreen *Primary = QGuiApplication::primaryScreen()) {
    All.removeAll(Primary);
    All.prepend(Primary);
  }
  for (QScreen *Screen : All) {
    const QRect Area = Screen->availableGeometry();
    Screens.push_back(TRect{Area.x(), Area.y(), Area.width(), Area.height()});
  }
  const TRect Fitted = FitOnScreens(Outer, Screens);
  // The position is the frame's; the size is the client's.
  move(Fitted.Left, Fitted.Top);
  resize(std::max(1, Fitted.Width - FrameWidth),
         std::max(1, Fitted.Height - FrameHeight));
  // A stored size is the outer one; the designed size is the client's.
  PlacedOuter.reset();
  if (PlaceWidth || PlaceHeight)
    PlacedOuter =
        QSize(PlaceWidth ? Fitted.Width : -1, PlaceHeight ? Fitted.Height : -1);
  PlacedFrame = QSize(FrameWidth, FrameHeight);
}

// A window manager adds its frame only after the window is shown, so a
// stored outer size given before assumed no frame: once the frame is
// known, the client is fitted to the outer size that was placed. Only
// once: later frame changes (a maximized window without borders) are the
// manager's.
void Tform1::KeepPlacedOuterSize() {
  if (!PlacedOuter || !isVisible())
    return;
  const QSize Frame = frameGeometry().size() - size();
  if (Frame == PlacedFrame)
    return;
  QSize Client = size();
  if (PlacedOuter->width() >= 0)
    Client.setWidth(PlacedOuter->width() - Frame.width());
  if (PlacedOuter->height() >= 0)
    Client.setHeight(PlacedOuter->height() - Frame.height());
  PlacedOuter.reset();
  resize(Client.expandedTo(QSize(1, 1)));
}

void Tform1::moveEvent(QMoveEvent *Event) {
  QMainWindow::moveEvent(Event);
  KeepPlacedOuterSize();
}

void Tform1::resizeEvent(QResizeEvent *Event) {
  QMainWindow::resizeEvent(Event);
  KeepPlacedOuterSize();
}

void Tform1::showEvent(QShowEvent *Event) {
  QMainWindow::showEvent(Event);
  if (!Shown) {
    Shown = true;
    FormShow();
  }
}

void Tform1::FormShow() {
  UndoRing.Init(UndoSlots);
  LoadResultsPage();
  ApplyWindowPlace(); // the frame is known now
  // Without a frame from the window manager soon, none will come that
  // belongs to the placing.
  QTimer::singleShot(3000, this, [this] { PlacedOuter.reset(); });
  mmo1->setFocus();
}

void Tform1::closeEvent(QCloseEvent *Event) {
  if (Busy) {
    // Stop the run first; the window closes when it has ended.
    CloseWhenIdle = true;
    if (RunningCompiler != nullptr)
      RunningCompiler->RequestStop();
    Event->ignore();
    return;
  }
  if (Shown && !FormClose()) {
    Event->ignore();
    return;
  }
  Event->accept();
}

bool Tform1::FormClose() {
  if (!SaveResultsPage())
    return false;
  const QRect Frame = frameGeometry();
  WriteSetting(Settings, KeyWindowHeight, std::to_string(Frame.height()));
  WriteSetting(Settings, KeyWindowWidth, std::to_string(Frame.width()));
  WriteSetting(Settings, KeyWindowTop, std::to_string(Frame.y()));
  WriteSetting(Settings, KeyWindowLeft, std::to_string(Frame.x()));
  UndoRing.Done();
  Shown = false;
  return true;
}

// --- the results page ------------------------------------------------------

void Tform1::LoadResultsPage() {
  ResultsPage = std::make_unique<TResultsPage>(Paths.ResultsFile);
  AutosaveNote.clear();
  ShowStartNote(ResultsPage->Open(IsSettingOn(Settings, KeySaveResults)));
  if (!ResultsPage->HasText())
    return;
  Editor.SetText(ResultsPage->GetText());
  QTextCursor Cursor = mmo1->textCursor();
  Cursor.movePosition(QTextCursor::End);
  mmo1->setTextCursor(Cursor);
}

bool Tform1::SaveResultsPage() {
  AutosaveTimer->stop();
  AutosaveLimit->stop();
  if (!ResultsPage)
    return true;
  const std::string Text = Editor.GetText();
  TResultsPage::TCloseReport Report =
      ResultsPage->Save(Text, IsSettingOn(Settings, KeySaveResults));
  while (Report.Failure) {
    ShowStatus(Report.Text, 0);
    switch (ChooseOnSaveFailure(Report.Text)) {
    case TSaveFailureChoice::Retry:
      Report = ResultsPage->Save(Text, true);
      break;
    case TSaveFailureChoice::SaveElsewhere:
      if (const QString File = ChooseSaveFile ? ChooseSaveFile() : QString();
          !File.isEmpty())
        Report = ResultsPage->SaveAs(File, Text);
      break;
    case TSaveFailureChoice::CopyToClipboard:
      QApplication::clipboard()->setText(FromUtf8(Text));
      // The clipboard may end with this process: the window stays open
      // until the text has been pasted somewhere.
      ShowStatus(tr("计算结果已复制到剪贴板：粘贴到别处后再关闭窗口"), 0);
      return false;
    case TSaveFailureChoice::KeepOpen:
      return false;
    case TSaveFailureChoice::Discard:
      Report = {};
      break;
    }
  }
  ResultsPage->Close();
  ResultsPage.reset();
  if (Report.Text.isEmpty())
    return true;
  ShowStatus(Report.Text, 0);
  if (ReportClose)
    ReportClose(Report.Text);
  return true;
}

void Tform1::SetAutosaveDelays(int AfterLastChange, int Longest) {
  AutosaveTimer->setInterval(AfterLastChange);
  AutosaveLimit->setInterval(Longest);
}

void Tform1::PageChanged() {
  if (!ResultsPage)
    return;
  AutosaveTimer->start();
  if (!AutosaveLimit->isActive())
    AutosaveLimit->start();
}

// The same save as at close, under the same rules (the lock, a page
// changed on disk or read-only gets the text beside it), with the window
// left open. The page is small and the save comes when typing pauses, so
// it stays on the GUI thread. A failure is no box: the status bar says it
// once, and the next change tries again (closing then asks what to do).
void Tform1::AutosavePage() {
  AutosaveTimer->stop();
  AutosaveLimit->stop();
  if (!ResultsPage || !IsSettingOn(Settings, KeySaveResults))
    return;
  const TResultsPage::TCloseReport Report =
      ResultsPage->Save(Editor.GetText(), true);
  if (Report.Text == AutosaveNote)
    return;
  AutosaveNote = Report.Text;
  if (Report.Failure)
    ShowStatus(Report.Text, 0);
  else
    // After a failure or a copy beside: where the text is now.
    ShowStatus(Report.Text.isEmpty() ? tr("已保存") : Report.Text);
}

// Ctrl+S is an explicit request: it saves even with the save-results
// setting off. It says what became of the text in the status bar; a
// failure stays there (no box: the window stays open and nothing is lost
// yet).
void Tform1::SaveClick() {
  if (!ResultsPage)
    return;
  AutosaveTimer->stop();
  AutosaveLimit->stop();
  const TResultsPage::TCloseReport Report =
      ResultsPage->Save(Editor.GetText(), true);
  AutosaveNote = Report.Text;
  if (Report.Failure)
    ShowStatus(Report.Text, 0);
  else
    ShowStatus(Report.Text.isEmpty() ? tr("已保存") : Report.Text);
}

bool Tform1::eventFilter(QObject *Watched, QEvent *Event) {
  // A new theme reaches the application object as a palette change.
  if (Watched == qApp && Event->type() == QEvent::ApplicationPaletteChange)
    ApplyEditorFont(EditorFont);
  if (Event->type() == QEvent::KeyPress) {
    auto *Target = qobject_cast<QWidget *>(Watched);
    const auto *Key = static_cast<QKeyEvent *>(Event);
    if (Target != nullptr && Target->window() == this && !Busy &&
        Key->timestamp() != 0) {
      // An Escape typed while the window could not answer was meant to
      // stop what it did; once the Enter is done it would close the
      // window instead. Other keys typed ahead stay.
      if (Key->key() == Qt::Key_Escape && Key->timestamp() < DropKeysBefore)
        return true;
      LastKeyTime = Key->timestamp();
    }
    if (Target != nullptr && Target->window() == this &&
        Key->key() == Qt::Key_Escape &&
        (Key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      // An open completion list is closed first; the window stays.
      if (!Busy && Completer->popup()->isVisible())
        Completer->popup()->hide();
      else
        FormKeyPress(QChar(27));
      return true;
    }
  }
  // Over a marked name the tooltip says why it is marked; elsewhere the
  // editor's own tooltip shows as before.
  if (Event->type() == QEvent::ToolTip && Watched == mmo1->viewport())
    return ShowPageToolTip(mmo1, *Highlighter,
                           static_cast<QHelpEvent *>(Event));
  return QMainWindow::eventFilter(Watched, Event);
}

void Tform1::FormKeyPress(QChar Key) {
  if (Key != QChar(27))
    return;
  if (Busy) {
    if (RunningCompiler != nullptr)
      RunningCompiler->RequestStop();
    Stopping = true;
    ShowStatus(tr("正在停止…"), 0);
    return;
  }
  close();
}

// --- editor keys and the line evaluation -----------------------------------

void Tform1::mmo1KeyDown(int Key) {
  switch (Key) {
  case Qt::Key_Space:
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Backspace:
  case Qt::Key_Clear:
  case Qt::Key_Delete:
    TakeSnapshot();
    if (Key != Qt::Key_Return && Key != Qt::Key_Enter)
      EndTimedMessage();
    break;
  default:
    break;
  }
}

void Tform1::mmo1KeyPress(QChar &Key) {
  // The character the key follows: in laptop mode ":" and the "=" key
  // type ":=".
  const int Before = mmo1->textCursor().selectionStart() - 1;
  const QChar Previous =
      Before >= 0 ? mmo1->document()->characterAt(Before) : QChar();
  Key = QChar(static_cast<char16_t>(TranslatePageKey(
      Key.unicode(), Previous.unicode(), IsSettingOn(Settings, KeyLaptopMode),
      IsSettingOn(Settings, KeySignReplacement))));
  if (Key != QChar(13)) {
    EndTimedMessage();
    return;
  }
  // The page is about to change: a preview of it is out of date.
  PreviewTimer->stop();
  Preview->Cancel();
  const quint64 Pressed = LastKeyTime;
  const auto Started = std::chrono::steady_clock::now();
  RunUnexpected([this] {
    TLineEvaluation Context;
    Context.Editor = &Editor;
    Context.Settings = &Settings;
    Context.SetClipboardText = [](const std::string &Text) {
      QGuiApplication::clipboard()->setText(FromUtf8(Text));
    };
    Context.TakeSnapshot = [this](TEditorOperations &Edit) {
      UndoRing.Save(Edit);
    };
    Context.Runner = [this](TCompile &Compiler) {
      return RunResponsive(Compiler);
    };
    const bool English = Language == TLanguage::English;
    Context.EnglishMessages = English;
    const int Evaluated = Editor.CaretLine();
    const TPageOutcome Outcome = PageLineEvaluation(Context);
    QString Status;
    if (Outcome.Kind == TPageLineKind::Fault) {
      // A fault reads as it always has; wrong definitions the line passed
      // over follow it.
      TPageOutcome Notes = Outcome;
      Notes.Kind = TPageLineKind::Skipped;
      const QString Ignored =
          FromUtf8(PageStatusText(Notes, Evaluated + 1, English));
      Status = FaultCaption(Outcome.Fault, Language);
      if (!Ignored.isEmpty())
        Status += tr("；") + Ignored;
    } else {
      Status = FromUtf8(PageStatusText(Outcome, Evaluated + 1, English));
    }
    if (!Status.isEmpty())
      ShowStatus(Status);
    if (Outcome.Kind == TPageLineKind::Error) {
      // The message went to the end of the page; the line stays in view.
      KeepInView = Evaluated;
    } else if (Outcome.Kind == TPageLineKind::Definition ||
               Outcome.Kind == TPageLineKind::DefinitionError) {
      // The line break goes below the definition, as below a value: it
      // never splits the line, right or wrong.
      QTextCursor Cursor(mmo1->document()->findBlockByNumber(Evaluated));
      Cursor.movePosition(QTextCursor::EndOfBlock);
      mmo1->setTextCursor(Cursor);
    }
  });
  // Events waited while the Enter worked; a run long enough to show that
  // it is busy answered keys itself, but checking definitions does not.
  // Only a freeze the user notices drops an Escape: one typed right after
  // a quick Enter on a slow machine still closes the window.
  const auto Took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - Started);
  if (Pressed != 0 && Took.count() >= EscapeFreeze)
    DropKeysBefore = Pressed + static_cast<quint64>(Took.count());
  if (CloseWhenIdle) {
    CloseWhenIdle = false;
    QTimer::singleShot(0, this, &QWidget::close);
  }
}

void Tform1::mmo1EnterDone() {
  const int Line = KeepInView;
  KeepInView = -1;
  // Without word wrap the scroll bar counts lines: its value is the first
  // line shown.
  QScrollBar *Bar = mmo1->verticalScrollBar();
  if (Line >= 0 && Bar->value() > Line)
    Bar->setValue(Line);
}

void Tform1::RequestPreview() {
  if (Busy)
    return;
  const QTextBlock Caret = mmo1->textCursor().block();
  QStringList Lines;
  for (QTextBlock Block = mmo1->document()->begin(); Block.isValid();
       Block = Block.next()) {
    Lines << Block.text();
    if (Block == Caret)
      break;
  }
  // Shown only, never read back: the locale's own number format.
  Preview->SetLocale(QLocale());
  Preview->SetStrictNames(IsSettingOn(Settings, KeyStrictNames));
  Preview->Request(Lines, int(Lines.size()) - 1,
                   ParseDecimals(ReadSetting(Settings, KeyDecimals)));
}

// A message about what was done last gives way once the user types on:
// the preview then speaks about the text as it now is. Lasting notes stay.
void Tform1::EndTimedMessage() {
  if (Busy || !StatusTimer->isActive())
    return;
  StatusTimer->stop();
  StatusPane1->setText(SupportText());
}

// The preview has the status bar only while nothing else is said there:
// a message keeps it until its time is over or the user types on, a note
// until another message replaces it.
void Tform1::ShowPreview(const QString &Text) {
  if (Busy)
    return;
  const QString Shown = StatusText();
  if (Shown != SupportText() && Shown != PreviewShown)
    return;
  ShowStatus(Text.isEmpty() ? SupportText() : Text, 0);
  PreviewShown = Text;
}

TRunResult Tform1::RunResponsive(TCompile &Compiler) {
  std::promise<TRunResult> Promise;
  std::future<TRunResult> Future = Promise.get_future();
  std::thread Worker(
      [&Compiler, &Promise] { Promise.set_value(Compiler.RunChecked()); });
  if (Future.wait_for(BusyAfter) != std::future_status::ready) {
    try {
      Progress.Prepare(Compiler);
    } catch (...) {
      // Never leave a run behind: stop it before the failure goes on.
      Compiler.RequestStop();
      Worker.join();
      throw;
    }
    RunningCompiler = &Compiler;
    QEventLoop Loop;
    // The loop polls the worker, so that its end can never be missed.
    const QMetaObject::Connection Poll =
        connect(ProgressTimer, &QTimer::timeout, &Loop, [&] {
          if (Future.wait_for(std::chrono::seconds(0)) ==
              std::future_status::ready)
            Loop.quit();
          else
            UpdateBusyProgress();
        });
    SetBusy(true);
    Loop.exec();
    disconnect(Poll);
    SetBusy(false);
    RunningCompiler = nullptr;
  }
  Worker.join();
  return Future.get();
}

// During a run the status bar is the run's: the clock and the Num Lock
// pane give their room to the message, and the bar shows how far an
// integral has come.
void Tform1::SetBusy(bool On) {
  Busy = On;
  Stopping = false;
  mmo1->SetLocked(On);
  StatusPane2->setVisible(!On);
  StatusPane3->setVisible(!On);
  if (On) {
    const bool Readable = Progress.IsReadable();
    ShowStatus(Readable ? tr("积分计算中，Esc 停止") : tr("计算中，Esc 停止"),
               0);
    BusyBar->setRange(0, Readable ? 1000 : 0);
    BusyBar->setTextVisible(Readable);
    BusyBar->setValue(0);
    BusyBar->show();
    QApplication::setOverrideCursor(Qt::BusyCursor);
    ProgressTimer->start(50);
  } else {
    ProgressTimer->stop();
    QApplication::restoreOverrideCursor();
    BusyBar->hide();
    ShowStatus(SupportText(), 0);
  }
}

void Tform1::UpdateBusyProgress() {
  const double Fraction = Progress.Fraction();
  if (Fraction >= 0)
    BusyBar->setValue(static_cast<int>(Fraction * 1000));
}

// The editor takes no input until the run ends; a key typed meanwhile is
// dropped, and the user is told so.
void Tform1::BusyInputRefused() {
  if (Busy && !Stopping)
    ShowStatus(tr("运行中不能输入，Esc 停止"), 0);
}

void Tform1::RunUnexpected(const std::function<void()> &Handler) {
  try {
    Handler();
  } catch (const std::exception &Failure) {
    QMessageBox::critical(this, QString::fromUtf8(ApplicationTitle),
                          QString::fromLocal8Bit(Failure.what()));
  } catch (...) {
    QMessageBox::critical(this, QString::fromUtf8(ApplicationTitle),
                          tr("未知错误"));
  }
}

// --- tool bar --------------------------------------------------------------

void Tform1::ShowPage(QWidget *Page) {
  PageControl1->setCurrentWidget(Page);
  ToolButton1->setChecked(Page == TabSheet1);
  ToolButton2->setChecked(Page == TabSheet3);
  ToolButton3->setChecked(Page == TabSheet2);
}

void Tform1::ToolButton1Click() {
  ShowPage(TabSheet1);
  mmo1->setFocus();
}

void Tform1::ToolButton2Click() {
  ShowPage(TabSheet3);
}

void Tform1::ToolButton3Click() {
  ShowPage(TabSheet2);
  mmoHelp->clear();
  std::string Text;
  if (QFile::exists(Paths.HelpFile) &&
      LoadTextFile(ToPath(Paths.HelpFile), Text)) {
    mmoHelp->setPlainText(FromUtf8(Text));
    return;
  }
  for (std::string_view Line :
       Language == TLanguage::English
           ? std::span<const std::string_view>(HelpLinesEnglish)
           : std::span<const std::string_view>(HelpLines))
    mmoHelp->appendPlainText(FromUtf8(Line));
  mmoHelp->moveCursor(QTextCursor::Start);
}

void Tform1::ToolButton4Click() {
  close();
}

// --- editor commands -------------------------------------------------------

void Tform1::TakeSnapshot() {
  UndoRing.Save(Editor);
}

// Each Undo and Redo shows a change: steps that would give back the text
// already shown (the two snapshots of an Enter) are passed over.
void Tform1::UndoClick() {
  if (!Busy)
    UndoRestoreChanged(UndoRing, Editor, true);
}

void Tform1::RedoClick() {
  if (!Busy)
    UndoRestoreChanged(UndoRing, Editor, false);
}

void Tform1::CutClick() {
  if (Busy)
    return;
  TakeSnapshot();
  mmo1->cut();
}

void Tform1::CopyClick() {
  if (Busy)
    return;
  TakeSnapshot();
  mmo1->copy();
}

void Tform1::PasteClick() {
  if (Busy)
    return;
  TakeSnapshot();
  mmo1->paste();
}

void Tform1::ClearClick() {
  if (Busy)
    return;
  TakeSnapshot();
  mmo1->clear();
}

void Tform1::FindClick() {
  FindDialog->Open();
}

void Tform1::FindNextClick() {
  if (FindDialog->HasText())
    FindDialog->FindNext();
  else
    FindDialog->Open();
}

// A search that went round the end says so; one that failed says that;
// a plain find clears what an earlier search said.
void Tform1::FindSearched(const QString &Text, bool Found, bool Wrapped) {
  QString Message;
  if (!Found)
    Message = tr("找不到“%1”").arg(Text);
  else if (Wrapped)
    Message = FindDialog->Up->isChecked()
                  ? tr("已到开头，从末尾找到“%1”").arg(Text)
                  : tr("已到末尾，从开头找到“%1”").arg(Text);
  if (!Message.isEmpty()) {
    ShowStatus(Message);
  } else if (!FindMessage.isEmpty() && StatusText() == FindMessage && !Busy) {
    ShowStatus(FromUtf8(SupportCaption), 0);
  }
  FindMessage = Message;
}

void Tform1::ShowEditorMenu(const QPoint &GlobalPosition) {
  EditorMenu->popup(GlobalPosition);
}

// --- settings page ---------------------------------------------------------

void Tform1::RzSpinEdit1Change(int Value) {
  if (!WriteSetting(Settings, KeyDecimals, std::to_string(Value)))
    ShowStatus(FromUtf8(Settings.GetLastError()));
}

void Tform1::CheckBoxClick(QCheckBox *Box, const TSettingKey &Key) {
  if (!WriteSettingOn(Settings, Key, Box->isChecked()))
    ShowStatus(FromUtf8(Settings.GetLastError()));
}

void Tform1::RzCheckBox1Click() {
  CheckBoxClick(RzCheckBox1, KeySaveResults);
}

void Tform1::RzCheckBox2Click() {
  CheckBoxClick(RzCheckBox2, KeyCopyResult);
}

void Tform1::RzCheckBox3Click() {
  CheckBoxClick(RzCheckBox3, KeyToClipboard);
}

void Tform1::RzCheckBox4Click() {
  CheckBoxClick(RzCheckBox4, KeyLaptopMode);
}

void Tform1::RzCheckBox5Click() {
  CheckBoxClick(RzCheckBox5, KeySignReplacement);
}

void Tform1::RzCheckBox6Click() {
  CheckBoxClick(RzCheckBox6, KeyStayOnTop);
  SetStayOnTop(RzCheckBox6->isChecked());
}

void Tform1::RzCheckBox7Click() {
  CheckBoxClick(RzCheckBox7, KeyStrictNames);
}

void Tform1::RzLabel1Click() {
  TFontChoice Choice = StoredFont();
  if (!ChooseFont || !ChooseFont(Choice))
    return;
  bool Written =
      WriteSetting(Settings, KeyFontSize, std::to_string(Choice.Size));
  Written =
      WriteSetting(Settings, KeyFontColor, std::to_string(Choice.Color)) &&
      Written;
  Written =
      WriteSetting(Settings, KeyFontName, Choice.Name.toStdString()) && Written;
  if (!Written)
    ShowStatus(FromUtf8(Settings.GetLastError()));
  ApplyEditorFont(Choice);
}
