/*
 * Reads the page and decides where each save lands. Save compares the text and the disk with what
 * Load kept, then either writes over the page or hands the bytes to SaveBeside. The page is
 * written atomically, or in place where no file can be created beside it. SaveBeside reuses or
 * creates a numbered copy and remembers it in FBeside. KeepOriginal backs up a page that was not
 * read exactly before it is replaced. The leftover helpers scan the real file's folder for
 * temporaries of processes that are gone: RemoveLeftoverTemporaries deletes them, and
 * CleanLeftovers keeps any that may hold text.
 */
#include "core/page_file.h"

#include <cerrno>
#include <csignal>
#include <system_error>
#include <unistd.h>

#include "core/results_file.h"

namespace fs = std::filesystem;

namespace {

bool Exists(const fs::path &Path) {
  std::error_code Ignored;
  return fs::exists(fs::symlink_status(Path, Ignored));
}

// A process that still runs (or that we may not signal) may still be
// writing its temporary file; so may this one.
bool ProcessGone(long Pid) {
  // EPERM means the process exists but may not be signalled, so only ESRCH counts as gone;
  // nonpositive pids and this process's own pid never are.
  if (Pid <= 0 || Pid == getpid())
    return false;
  return kill(static_cast<pid_t>(Pid), 0) != 0 && errno == ESRCH;
}

// The temporary files of File whose process is gone.
std::vector<fs::path> LeftoverTemporaries(const fs::path &File) {
  std::vector<fs::path> Found;
  // Links are followed, so the folder scanned and the name matched are those of the real file.
  const fs::path Target = FollowLinks(File);
  const std::string Name = Target.filename().string();
  std::error_code Failure;
  fs::directory_iterator Entries(Target.parent_path(), Failure);
  for (; !Failure && Entries != fs::directory_iterator();
       Entries.increment(Failure)) {
    long Pid = 0;
    // is_regular_file follows links, so links are ruled out by the separate is_symlink test.
    if (IsTemporaryFileOf(Entries->path().filename().string(), Name, &Pid) &&
        Entries->is_regular_file(Failure) && !Entries->is_symlink(Failure) &&
        ProcessGone(Pid))
      Found.push_back(Entries->path());
  }
  return Found;
}

// Writes Bytes to the first free "<stem> (n)<extension>" beside File.
fs::path WriteUnderFreeName(const fs::path &File, std::string_view Bytes,
                            int Mode, std::string *Error) {
  for (int n = 2; n < 10000; ++n) {
    const fs::path Name = NumberedName(File, n);
    if (Exists(Name))
      continue;
    if (WriteNewFile(Name, Bytes, Error, Mode))
      return Name;
    // EEXIST means the name was taken between the check and the write, so the next number is
    // tried; any other failure gives up.
    if (errno != EEXIST)
      return {};
  }
  if (Error)
    *Error = "no free name beside " + File.string();
  return {};
}

} // namespace

fs::path NumberedName(const fs::path &File, int n) {
  return File.parent_path() / (File.stem().string() + " (" + std::to_string(n) +
                               ")" + File.extension().string());
}

int RemoveLeftoverTemporaries(const fs::path &File) {
  int Removed = 0;
  for (const fs::path &Leftover : LeftoverTemporaries(File))
    Removed += unlink(Leftover.c_str()) == 0;
  return Removed;
}

void TPageFile::Load() {
  TFileRead Read = ReadRegularFile(FPath);
  FState = Read.State;
  FReadError = Read.Error;
  FBytes = std::move(Read.Bytes);
  FUndecodable = FMixed = false;
  FText = EditorTextOf(DecodeText(FBytes, &FUndecodable, &FMixed));
}

bool TPageFile::IsReadOnly() const {
  return FState == TFileRead::TState::Read && IsReadOnlyFile(FPath);
}

bool TPageFile::CreateEmpty(std::string *Error) {
  // Any other state, an unreadable page included, writes nothing and reports success.
  if (FState != TFileRead::TState::Missing)
    return true;
  if (!WriteFileAtomically(FPath, {}, Error))
    return false;
  FState = TFileRead::TState::Read;
  FBytes.clear();
  FText.clear();
  return true;
}

fs::path TPageFile::KeepOriginal(std::string *Error) {
  for (int n = 1; n < 10000; ++n) {
    fs::path Name = FPath;
    Name += n == 1 ? std::string(".bak") : ".bak" + std::to_string(n);
    if (Exists(Name)) {
      std::string Held;
      // A backup that holds the loaded bytes is reused; one that holds other bytes is passed over
      // for the next name.
      if (ReadFileBytes(Name, Held) && Held == FBytes)
        return FBackup = Name;
      continue;
    }
    if (WriteNewFile(Name, FBytes, Error, CopyMode()))
      return FBackup = Name;
    if (errno != EEXIST)
      return {};
  }
  if (Error)
    *Error = "no free name for a backup of " + FPath.string();
  return {};
}

bool TPageFile::UnchangedOnDisk() const {
  const TFileRead Now = ReadRegularFile(FPath);
  // A page that is still missing counts as unchanged; only a read page compares bytes.
  return Now.State == FState &&
         (FState != TFileRead::TState::Read || Now.Bytes == FBytes);
}

TPageFile::TSaveOutcome TPageFile::Save(std::string_view Text, bool Alone) {
  const bool Loaded = FState == TFileRead::TState::Read;
  const bool Missing = FState == TFileRead::TState::Missing;
  if ((Loaded && Text == FText) || (!Loaded && Text.empty()))
    return {};
  std::string Bytes = ResultsFileBytes(Text);
  // These bytes were already written and the copy is untouched since, so the earlier outcome is
  // reported again and nothing is written.
  if (!FBeside.empty() && Bytes == FBesideBytes && BesideIsOurs()) {
    TSaveOutcome Outcome;
    Outcome.Kind = TSaveKind::Beside;
    Outcome.Reason = FBesideReason;
    Outcome.Where = FBeside;
    return Outcome;
  }
  if (!Loaded && !Missing)
    return SaveBeside(Bytes, TBesideReason::Unreadable);
  if (!Alone)
    return SaveBeside(Bytes, TBesideReason::Shared);
  if (!UnchangedOnDisk())
    return SaveBeside(Bytes, TBesideReason::ChangedOnDisk);
  if (IsReadOnly())
    return SaveBeside(Bytes, TBesideReason::ReadOnly);
  // KeepOriginal is tried only while no backup is held, and its error text is dropped.
  if (!ReadExactly() && FBackup.empty() && KeepOriginal(nullptr).empty())
    return SaveBeside(Bytes, TBesideReason::NoBackup);
  TSaveOutcome Outcome;
  // Where no temporary file can be made, the page itself is written.
  const bool Written =
      Loaded && !CanCreateBeside(FPath)
          ? WriteFileInPlace(FPath, Bytes, FBytes, &Outcome.Error)
          : WriteFileAtomically(FPath, Bytes, &Outcome.Error);
  // A copy that succeeded carries the replace error, which tells why the page was not written; a
  // copy that failed keeps its own error.
  if (!Written) {
    TSaveOutcome Beside = SaveBeside(Bytes, TBesideReason::WriteFailed);
    if (!Beside.Failed)
      Beside.Error = Outcome.Error;
    return Beside;
  }
  Outcome.Kind = TSaveKind::Replace;
  Outcome.Where = FPath;
  // The written bytes become the loaded ones for the next comparison. The flags clear because the
  // page now holds exactly this text, so no further backup is needed.
  FState = TFileRead::TState::Read;
  FBytes = std::move(Bytes);
  FText = std::string(Text);
  FUndecodable = FMixed = false;
  return Outcome;
}

TPageFile::TSaveOutcome TPageFile::SaveBeside(std::string_view Bytes,
                                              TBesideReason Reason) {
  TSaveOutcome Outcome;
  Outcome.Reason = Reason;
  // The remembered copy is rewritten only while it is still ours; otherwise, or if that write
  // fails, a new numbered name is taken.
  if (!FBeside.empty() && BesideIsOurs() &&
      WriteFileAtomically(FBeside, Bytes, &Outcome.Error))
    Outcome.Where = FBeside;
  else
    Outcome.Where =
        WriteUnderFreeName(FPath, Bytes, CopyMode(), &Outcome.Error);
  Outcome.Kind = TSaveKind::Beside;
  Outcome.Failed = Outcome.Where.empty();
  if (!Outcome.Failed) {
    FBeside = Outcome.Where;
    FBesideBytes = std::string(Bytes);
    FBesideReason = Reason;
  }
  return Outcome;
}

bool TPageFile::BesideIsOurs() const {
  std::string Held;
  return ReadFileBytes(FBeside, Held) && Held == FBesideBytes;
}

bool TPageFile::WriteCopy(const fs::path &Where, std::string_view Text,
                          std::string *Error) const {
  const std::string Bytes = ResultsFileBytes(Text);
  if (Exists(Where))
    return WriteFileAtomically(Where, Bytes, Error);
  return WriteNewFile(Where, Bytes, Error, CopyMode());
}

int TPageFile::CopyMode() const {
  const int Mode = RegularFileMode(FPath);
  // A negative mode gives -1. Otherwise the owner read bit is added: mode 0200 gives 0600, and
  // 0640 stays 0640.
  return Mode < 0 ? -1 : Mode | 0400;
}

std::vector<fs::path> TPageFile::CleanLeftovers() {
  std::vector<fs::path> Kept;
  for (const fs::path &Leftover : LeftoverTemporaries(FPath)) {
    std::string Held;
    if (!ReadFileBytes(Leftover, Held))
      continue;
    // A leftover that is empty or equal to the loaded bytes holds no text of its own, so it is
    // deleted.
    if (Held.empty() || (FState == TFileRead::TState::Read && Held == FBytes)) {
      unlink(Leftover.c_str());
      continue;
    }
    // Its own name beside the file it was to replace; link() refuses to
    // replace a file that appeared meanwhile, where rename() would not.
    const fs::path Target = FollowLinks(FPath);
    // The new name is numbered beside the real file. EEXIST tries the next number, any other
    // failure leaves the leftover in place, and the temporary is removed only once it is linked.
    for (int n = 2; n < 10000; ++n) {
      const fs::path Name = NumberedName(Target, n);
      if (link(Leftover.c_str(), Name.c_str()) == 0) {
        unlink(Leftover.c_str());
        Kept.push_back(Name);
        break;
      }
      if (errno != EEXIST)
        break;
    }
  }
  return Kept;
}
