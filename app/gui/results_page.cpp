/*
 * Wraps a TPageFile in a QLockFile so that two windows on one page can tell who holds it, and
 * turns the page's load and save outcomes into translated status-bar text. Open must run first,
 * because it creates the lock and sets Shared, which decides whether leftovers are cleaned and a
 * missing page is created. Save checks the lock again at each call and passes the outcome to
 * TPageFile::Save as whether this window is alone. Close releases the lock, and Save can be
 * retried until then.
 */
#include "gui/results_page.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace {

// QFile::encodeName gives the file name's bytes in the local 8-bit encoding, and Shown below
// decodes them back the same way.
std::filesystem::path ToPath(const QString &File) {
  return std::filesystem::path(QFile::encodeName(File).toStdString());
}

// Gives a hidden file in the same folder, so a page at dir/name.txt gets dir/.name.txt.lock.
QString LockFileOf(const QString &File) {
  const QFileInfo Info(File);
  return Info.dir().filePath(QStringLiteral(".") + Info.fileName() +
                             QStringLiteral(".lock"));
}

} // namespace

// A file that exists but is not regular gets its own text whatever Error holds. Any errno other
// than the permission and I/O cases falls back to the C library's message.
QString FileFaultText(TFileRead::TState State, int Error) {
  if (State == TFileRead::TState::NotRegular)
    return TResultsPage::tr("不是普通文件");
  switch (Error) {
  case EACCES:
  case EPERM:
    return TResultsPage::tr("没有读取权限");
  case EIO:
    return TResultsPage::tr("输入/输出错误");
  default:
    return QString::fromLocal8Bit(std::strerror(Error));
  }
}

TResultsPage::TResultsPage(const QString &File)
    : File(File), Page(ToPath(File)) {}

QString TResultsPage::Name() const {
  return QFileInfo(File).fileName();
}

QString TResultsPage::Shown(const std::filesystem::path &Path) const {
  return QDir::toNativeSeparators(QFile::decodeName(Path.c_str()));
}

bool TResultsPage::HasText() const {
  return Page.GetState() == TFileRead::TState::Read;
}

QString TResultsPage::Open(bool Create) {
  Lock = std::make_unique<QLockFile>(LockFileOf(File));
  // A lock is stale only when its process is gone, however old it is.
  Lock->setStaleLockTime(0);
  // Shared is set only when the lock is held by someone else. Any other failure, such as a folder
  // where the lock file cannot be made, leaves this window acting as the page's only user.
  Shared = !Lock->tryLock(0) && Lock->error() == QLockFile::LockFailedError;

  QStringList Notes;
  std::vector<std::filesystem::path> Recovered;
  Page.Load();
  // Leftovers of an interrupted save are handled only by a window that is not Shared; the
  // recovered paths are reported at the end of Open.
  if (!Shared)
    Recovered = Page.CleanLeftovers();
  switch (Page.GetState()) {
  case TFileRead::TState::Missing:
    if (Create && !Shared) {
      std::string Error;
      if (!Page.CreateEmpty(&Error))
        Notes << tr("无法创建计算结果文件：%1")
                     .arg(QString::fromStdString(Error));
    }
    break;
  case TFileRead::TState::NotRegular:
  case TFileRead::TState::Failed:
    // With saving off nothing is written unless asked for (Ctrl+S).
    Notes << (Create ? tr("无法读取 %1（%2）：不会改写它，文字另存在旁边")
                     : tr("无法读取 %1（%2）"))
                 .arg(Name(),
                      FileFaultText(Page.GetState(), Page.GetReadError()));
    break;
  case TFileRead::TState::Read:
    // This else-if chain adds at most one of its three notes: shared comes before read-only, and
    // read-only comes before a folder where nothing can be created beside the page.
    if (Shared)
      Notes << tr("%1 已在另一个窗口中打开：那个窗口开着时本窗口不改写它，"
                  "文字另存在旁边")
                   .arg(Name());
    else if (Page.IsReadOnly())
      Notes << tr("%1 是只读文件：不改写它，改动另存在旁边").arg(Name());
    else if (std::string Error;
             Create && !CanCreateBeside(Page.GetPath(), &Error))
      Notes << tr("%1 所在的文件夹不能新建文件（%2）：保存时直接改写 %1，"
                  "不经临时文件")
                   .arg(Name(), QString::fromStdString(Error));
    // When the bytes did not decode exactly, the original is backed up first. An empty backup path
    // means the backup failed, and the note then says the page will not be rewritten.
    if (!Page.ReadExactly() && !Shared) {
      const QString What =
          Page.HadUndecodableBytes()
              ? tr("%1 含有无法识别的字节").arg(Name())
              : tr("%1 的行有的是 UTF-8 有的不是，可能有行读错").arg(Name());
      std::string Error;
      const std::filesystem::path Backup = Page.KeepOriginal(&Error);
      if (Backup.empty())
        Notes << tr("%1，且无法备份（%2）：不会改写它")
                     .arg(What, QString::fromStdString(Error));
      else
        Notes << tr("%1，原文件已备份为 %2").arg(What, Shown(Backup));
    }
    break;
  }
  for (const std::filesystem::path &Kept : Recovered)
    Notes << tr("上次中断的保存已找回为 %1").arg(Shown(Kept));
  // With no notes the joined string is empty, which the caller reads as all being well.
  return Notes.join(tr("；"));
}

TResultsPage::TCloseReport TResultsPage::Save(std::string_view Text,
                                              bool Save) {
  TCloseReport Report;
  // With no lock (Open never ran, or Close already ran) or with Save off, an empty report is
  // returned and nothing is written.
  if (!Lock || !Save)
    return Report;
  // The other window may have closed meanwhile.
  const bool Alone = Lock->isLocked() || Lock->tryLock(0) ||
                     Lock->error() != QLockFile::LockFailedError;
  // Alone is true when this window holds the lock, takes it now, or fails for any reason other
  // than another holder.
  const TPageFile::TSaveOutcome Outcome = Page.Save(Text, Alone);
  if (Outcome.Failed) {
    Report.Failure = true;
    Report.Text =
        tr("计算结果未能保存：%1").arg(QString::fromStdString(Outcome.Error));
  } else if (Outcome.Kind == TPageFile::TSaveKind::Beside) {
    QString Why;
    switch (Outcome.Reason) {
    case TPageFile::TBesideReason::Unreadable:
      Why = tr("%1 无法读取").arg(Name());
      break;
    case TPageFile::TBesideReason::Shared:
      Why = tr("%1 在另一个窗口中打开着").arg(Name());
      break;
    case TPageFile::TBesideReason::ChangedOnDisk:
      Why = tr("%1 在此期间被改动过").arg(Name());
      break;
    case TPageFile::TBesideReason::ReadOnly:
      Why = tr("%1 是只读文件").arg(Name());
      break;
    case TPageFile::TBesideReason::NoBackup:
      Why = tr("%1 未能原样读取，且无法备份").arg(Name());
      break;
    case TPageFile::TBesideReason::WriteFailed:
    case TPageFile::TBesideReason::None:
      Why = tr("%1 无法写入：%2")
                .arg(Name(), QString::fromStdString(Outcome.Error));
      break;
    }
    Report.Text =
        tr("计算结果已另存为 %1（%2）").arg(Shown(Outcome.Where), Why);
  }
  return Report;
}

TResultsPage::TCloseReport TResultsPage::SaveAs(const QString &Chosen,
                                                std::string_view Text) {
  TCloseReport Report;
  std::string Error;
  if (Page.WriteCopy(ToPath(Chosen), Text, &Error)) {
    Report.Text =
        tr("计算结果已另存为 %1").arg(QDir::toNativeSeparators(Chosen));
  } else {
    Report.Failure = true;
    Report.Text = tr("计算结果未能保存：%1").arg(QString::fromStdString(Error));
  }
  return Report;
}

// Because the pointer is reset as well, later Save calls return an empty report until Open runs
// again.
void TResultsPage::Close() {
  if (Lock && Lock->isLocked())
    Lock->unlock();
  Lock.reset();
}
