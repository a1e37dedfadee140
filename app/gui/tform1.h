// The calculator window: a tool bar, a page stack with the editor, the help
// text and the settings, and a status bar.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "core/integral_progress.h"
#include "core/language.h"
#include "core/multiple_undo.h"
#include "core/settings_store.h"
#include "gui/memo.h"

class QAction;
class QCheckBox;
class QLabel;
class TStatusLabel;
class QMenu;
class QProgressBar;
class QSpinBox;
class QStackedWidget;
class QTimer;
class QToolBar;
class QToolButton;
class TCompile;
class TFindDialog;
class TPageCompleter;
class TPageHighlighter;
class TPagePreview;
class TResultsPage;

inline constexpr const char *WindowCaption = "Tallix V4.76 ";
inline constexpr const char *ApplicationTitle = "Tallix V4.76";

// Where the window keeps its files.
struct TFormPaths {
  QString SettingsFile; // 配置.ini
  QString ResultsFile;  // 计算结果.txt
  QString HelpFile;     // readme.txt
};
// The settings file beside the program (or in the user's config folder),
// the results and help files in the current directory.
TFormPaths DefaultFormPaths();

// What the status bar says about a failed run, in Language: the compiler's
// run-fault text.
QString FaultCaption(TRunFault Fault, TLanguage Language);

// The font and colour chosen for the editor.
struct TFontChoice {
  QString Name;
  int Size = 12; // points
  int Color = 0; // red in the lowest byte, then green, then blue
};

class Tform1 : public QMainWindow {
  Q_OBJECT
public:
  explicit Tform1(const TFormPaths &Paths = DefaultFormPaths(),
                  QWidget *Parent = nullptr);
  ~Tform1() override;

  // Window events.
  void FormCreate();
  void FormShow();
  // False when the window must stay open: its text is nowhere yet.
  bool FormClose();
  // Escape closes the window; while a calculation runs it stops it.
  void FormKeyPress(QChar Key);

  // Editor keys: snapshots before editing keys, key translation, and the
  // line evaluation on Enter.
  void mmo1KeyDown(int Key);
  void mmo1KeyPress(QChar &Key);
  // After Enter has inserted its line break: a line whose message went to
  // the end of the page is scrolled back into view.
  void mmo1EnterDone();

  // Tool bar.
  void ToolButton1Click(); // 计算: the editor page
  void ToolButton2Click(); // 设置: the settings page
  void ToolButton3Click(); // 帮助: the help page
  void ToolButton4Click(); // 退出

  // Editor commands.
  void UndoClick();
  void RedoClick();
  void CutClick();
  void CopyClick();
  void PasteClick();
  void ClearClick();
  void FindClick();
  void FindNextClick();
  void FindSearched(const QString &Text, bool Found, bool Wrapped);
  // Ctrl+S: saves the page now, whatever the save-results setting says.
  void SaveClick();
  void ShowEditorMenu(const QPoint &GlobalPosition);
  void TakeSnapshot();

  // Settings page.
  void RzSpinEdit1Change(int Value);
  void RzCheckBox1Click(); // 保存计算结果
  void RzCheckBox2Click(); // 复制计算结果
  void RzCheckBox3Click(); // 复制到剪贴板
  void RzCheckBox4Click(); // 笔记本用户
  void RzCheckBox5Click(); // */替换成×÷
  void RzCheckBox6Click(); // 窗口前置
  void RzCheckBox7Click(); // 未知名称视为错误
  void RzLabel1Click();    // the font dialog

  bool IsBusy() const { return Busy; }
  // The editor refused a key or typed text during a run.
  void BusyInputRefused();
  const TFormPaths &GetPaths() const { return Paths; }
  TSettingsStore &GetSettings() { return Settings; }
  // The text of the status bar's first pane.
  QString StatusText() const;

  // The font dialog; tests replace it. False when cancelled.
  std::function<bool(TFontChoice &)> ChooseFont;
  // Tells where the page went at close when not to its place (a message
  // box; tests replace it).
  std::function<void(const QString &Text)> ReportClose;
  // What to do when the page could not be saved anywhere at close (a
  // message box that says why; tests replace it). The window stays open
  // until the text is somewhere or the user discards it.
  enum class TSaveFailureChoice {
    Retry,
    SaveElsewhere,   // a file the user chooses (ChooseSaveFile)
    CopyToClipboard, // the window stays open while the text is only there
    Discard,
    KeepOpen, // the box was closed otherwise: nothing is done
  };
  std::function<TSaveFailureChoice(const QString &Text)> ChooseOnSaveFailure;
  // The file dialog of "save elsewhere"; empty when cancelled.
  std::function<QString()> ChooseSaveFile;
  // With the save-results setting on, the page is saved AfterLastChange
  // milliseconds after the last change, and during continuous typing at
  // the latest Longest milliseconds after the first unsaved one (3 s and
  // 10 s; tests shorten them).
  void SetAutosaveDelays(int AfterLastChange, int Longest);
  // An Escape typed during an Enter that kept the window from answering
  // for at least Freeze milliseconds is dropped (1 s; tests shorten it).
  void SetEscapeFreeze(int Freeze) { EscapeFreeze = Freeze; }

  // Controls.
  QToolBar *ToolBar1 = nullptr;
  QToolButton *ToolButton1 = nullptr;
  QToolButton *ToolButton2 = nullptr;
  QToolButton *ToolButton3 = nullptr;
  QToolButton *ToolButton4 = nullptr;
  QStackedWidget *PageControl1 = nullptr;
  QWidget *TabSheet1 = nullptr;
  QWidget *TabSheet2 = nullptr;
  QWidget *TabSheet3 = nullptr;
  TMemo *mmo1 = nullptr;
  QPlainTextEdit *mmoHelp = nullptr;
  QSpinBox *RzSpinEdit1 = nullptr;
  QCheckBox *RzCheckBox1 = nullptr;
  QCheckBox *RzCheckBox2 = nullptr;
  QCheckBox *RzCheckBox3 = nullptr;
  QCheckBox *RzCheckBox4 = nullptr;
  QCheckBox *RzCheckBox5 = nullptr;
  QCheckBox *RzCheckBox6 = nullptr;
  QCheckBox *RzCheckBox7 = nullptr;
  QLabel *RzLabel1 = nullptr;
  TStatusLabel *StatusPane1 = nullptr;
  QLabel *StatusPane2 = nullptr; // Num Lock
  QLabel *StatusPane3 = nullptr; // clock
  QProgressBar *BusyBar = nullptr;
  QMenu *EditorMenu = nullptr;
  // The page as a small script: highlighting, completion of names and the
  // live preview of the caret's line in the status bar.
  TPageHighlighter *Highlighter = nullptr;
  TPageCompleter *Completer = nullptr;
  TPagePreview *Preview = nullptr;

protected:
  void showEvent(QShowEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;
  void changeEvent(QEvent *Event) override;
  void moveEvent(QMoveEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  // Installs the translations before any caption is made.
  void ApplyLanguage();
  void BuildWindow();
  void ConnectEditor();
  void BuildSettingsPage();
  void BuildStatusBar();
  void ShowPage(QWidget *Page);
  void ApplyEditorFont(const TFontChoice &Font);
  TFontChoice StoredFont() const;
  void SetStayOnTop(bool On);
  void ApplyWindowPlace();
  void KeepPlacedOuterSize();
  double DesignScale() const;
  void CheckBoxClick(QCheckBox *Box, const struct TSettingKey &Key);
  void ShowStatus(const QString &Text, int Milliseconds = 5000);
  // A lasting note at start; notes add up.
  void ShowStartNote(const QString &Text);
  // The results page: loaded at show, saved a few seconds after each
  // change, on Ctrl+S and at close.
  void LoadResultsPage();
  bool SaveResultsPage();
  void PageChanged();
  void AutosavePage();
  void UpdateClock();
  void UpdateNumLock();
  void UpdateBusyProgress();
  // The preview of the caret's line, shortly after the last change.
  void RequestPreview();
  void ShowPreview(const QString &Text);
  void EndTimedMessage();
  void SetBusy(bool On);
  void RunUnexpected(const std::function<void()> &Handler);
  // Runs compiled code on a worker thread; after about 150 ms the window
  // shows that it is busy, and Escape stops the run.
  struct TRunResult RunResponsive(TCompile &Compiler);

  TFormPaths Paths;
  TLanguage Language = TLanguage::Chinese;
  TSettingsStore Settings;
  std::unique_ptr<TResultsPage> ResultsPage;
  QStringList StartNotes;
  TQtEditor Editor;
  // The editor's undo and redo: snapshots of the page before each change.
  TUndoRing UndoRing;
  TFindDialog *FindDialog = nullptr;
  QTimer *ClockTimer = nullptr;
  QTimer *StatusTimer = nullptr;
  QTimer *ProgressTimer = nullptr;
  QTimer *PreviewTimer = nullptr;
  // Autosave: restarted by each change; started by the first unsaved one.
  QTimer *AutosaveTimer = nullptr;
  QTimer *AutosaveLimit = nullptr;
  QString AutosaveNote; // what the last autosave said, said only once
  QString PreviewShown; // what the preview put in the status bar
  int KeepInView = -1;  // the line Enter evaluated, while it may scroll away
  bool Shown = false;
  bool Busy = false;
  bool CloseWhenIdle = false;
  bool Stopping = false;
  // An Escape typed while an Enter kept the window from answering (its
  // time before this one) is dropped; the time of the newest key pressed,
  // on the same clock.
  quint64 DropKeysBefore = 0;
  int EscapeFreeze = 1000;
  quint64 LastKeyTime = 0;
  TCompile *RunningCompiler = nullptr;
  TIntegralProgress Progress;
  TFontChoice EditorFont;
  QString FindMessage; // what the last search put in the status bar
  // The place restored from the settings (outer frame), each part on its
  // own: a missing or malformed key keeps the designed value.
  std::optional<int> PlaceLeft, PlaceTop, PlaceWidth, PlaceHeight;
  // The stored outer width and height given at the start (-1: the designed
  // client size) and the frame they assumed, until the window manager's
  // frame is known.
  std::optional<QSize> PlacedOuter;
  QSize PlacedFrame;
};
