// Windows files: the new content goes to a temporary file in the same
// folder, which ReplaceFileW puts in place (the file keeps its attributes,
// ACL and creation time), or which a journal (Journal_win32.cpp) copies in
// place where a replacement would cut the file off from its other hard
// links. The file is held open without delete sharing from the open until
// the replacement, so that no other program writes, renames, replaces or
// deletes it meanwhile, but for two moments: when the handle for reading
// gives way to one without any sharing (which must then hold the file that
// was read, unchanged), and just before ReplaceFileW, which must open the
// file itself. So ReplaceFileW gets a backup name: whatever has the file's
// name at that moment comes out under it, and must be the file that was
// read; else it gets the name back. The folder is flushed after, so that
// the new name lasts. Where the 260-character limit of a path bites, the
// temporary file's, the backup's and the journal's paths are no longer
// than the file's own.
#include <windows.h>

#include <string>

#include "files/Files.h"
#include "files/Internal_win32.h"
#include "files/Journal.h"
#include "files/Win32Calls.h"
#include "rtl/SysUtils.h"
#include "rtl/WideText.h"

namespace files {

struct TReplacement::Impl : TTemporary {
  bool keepDate = false;
};

TReplacement::TReplacement(TSourceFile& source, bool keepDate)
    : source_(source), impl_(std::make_unique<Impl>()) {
  Impl& r = *impl_;
  r.keepDate = keepDate;
  // Checked here because Wine run as root would overwrite such a file;
  // Windows refuses it.
  if (source.impl().info.dwFileAttributes & kRefusedAttributes)
    throw FailedWith<EFCreateError>(ERROR_ACCESS_DENIED, source.FileName());
  r.Create(source.impl().path, source.FileName());
}

TReplacement::~TReplacement() = default;

void TReplacement::Write(const char* data, std::size_t n) { impl_->Write(data, n); }

namespace {

// The copy in place: the temporary file gets the journal's record and
// becomes the journal before the first byte of the file changes.
void CopyInPlace(TReplacement::Impl& r, TSourceFile::Impl& s, HANDLE file,
                 const BY_HANDLE_FILE_INFORMATION& info, const std::string& name) {
  const std::string folder = FolderOf(s.path);
  TJournalRecord record;
  record.name = s.path.substr(folder.size());
  record.volume = info.dwVolumeSerialNumber;
  record.fileId = FileId(info);
  record.oldSize = s.size;
  record.newSize = r.written;
  HashContents(record, ReaderOf(file), ReaderOf(r.h));
  const std::string tail = EncodeRecord(record);
  if (!Seek(r.h, r.written) || !WriteAll(r.h, tail.data(), tail.size()) ||
      !Win32().FlushFileBuffers(r.h))
    throw Failed<EWriteError>();
  const std::string journal = JournalPath(folder, record.name);
  const TTemporaryTurn turn(r);
  if (!Win32().MoveFileExW(WideText(r.path).c_str(), WideText(journal).c_str(),
                           MOVEFILE_WRITE_THROUGH))
    throw Failed<EFCreateError>(name);  // another conversion's journal is there
  r.path.clear();
  // Kept open without sharing: no other conversion copies from it meanwhile.
  THandle from(Win32().CreateFileW(WideText(journal).c_str(), GENERIC_READ, 0, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  bool touched = false;
  bool joined = false;
  try {
    if (from.h == INVALID_HANDLE_VALUE) throw Failed<EFCreateError>(name);
    joined = RollForward(record, from.h, file, record.oldSize, touched);
    // The journal stays until the time is lasting too.
    if (r.keepDate && !joined) {
      SetLastWrite(file, s.info.ftLastWriteTime);
      if (!Win32().FlushFileBuffers(file)) throw Failed<EWriteError>();
    }
  } catch (...) {
    from.Close();
    if (!touched) Win32().DeleteFileW(WideText(journal).c_str());
    throw;
  }
  from.Close();
  Win32().DeleteFileW(WideText(journal).c_str());
  if (!FlushFolder(folder)) throw Failed<EWriteError>();
  if (joined) throw EReadError();
}

// What ReplaceFileW has moved to the backup name is deleted, through the
// handle that looked at it, when it is the file that was read, as it was:
// opened as it is (a link is not followed), and refused while another
// process holds it open for writing or against deletion. False when it is
// not, cannot be looked at or cannot be deleted; the handle is closed then,
// so that it can get its name back.
bool DeleteIfRead(const std::string& backup, const BY_HANDLE_FILE_INFORMATION& read) {
  THandle h(Win32().CreateFileW(WideText(backup).c_str(),
                                DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION found;
  if (h.h == INVALID_HANDLE_VALUE || !Win32().GetFileInformationByHandle(h.h, &found) ||
      !Unchanged(found, read))
    return false;
  FILE_DISPOSITION_INFO gone = {TRUE};
  return Win32().SetFileInformationByHandle(h.h, FileDispositionInfo, &gone, sizeof gone) != 0;
}

}  // namespace

void TReplacement::Prepare() {
  if (impl_->keepDate) SetLastWrite(impl_->h, source_.impl().info.ftLastWriteTime);
}

void TReplacement::FlushContent() { impl_->Flush(); }

void TReplacement::FlushFolder() {
  if (!files::FlushFolder(FolderOf(source_.impl().path))) throw Failed<EWriteError>();
}

bool TReplacement::Finish() { return false; }

std::string TReplacement::FolderKey() const { return FolderOf(source_.impl().path); }

std::string TReplacement::NewIdentity() const {
  BY_HANDLE_FILE_INFORMATION info = {};
  if (impl_->h == INVALID_HANDLE_VALUE || !Win32().GetFileInformationByHandle(impl_->h, &info))
    return "";
  return IdentityOf(info);
}

void TReplacement::Commit() {
  Prepare();
  FlushContent();
  if (PutInPlace()) FlushFolder();
  Finish();
}

bool TReplacement::PutInPlace() {
  Impl& r = *impl_;
  TSourceFile::Impl& s = source_.impl();
  const std::string& name = source_.FileName();
  if (!ReadWholeAndUnchanged(s)) throw EReadError();
  s.Close();

  // Refused while any other process holds the file open; nothing has
  // changed then.
  THandle exclusive(OpenForCopy(s.path, name));
  // The name must still lead to the file that was read.
  BY_HANDLE_FILE_INFORMATION now;
  if (!Win32().GetFileInformationByHandle(exclusive.h, &now) || !Unchanged(now, s.info))
    throw EReadError();

  if (now.nNumberOfLinks > 1) {
    CopyInPlace(r, s, exclusive.h, now, name);
    exclusive.Close();
    r.Discard();
    return false;
  }
  const std::string backup = FreeNameBeside(s.path);
  if (backup.empty()) throw FailedWith<EFCreateError>(ERROR_FILE_EXISTS, name);
  exclusive.Close();
  const TTemporaryTurn turn(r);
  // Whatever has the name now is renamed to the backup name, then the new
  // content takes the name.
  if (!Win32().ReplaceFileW(WideText(s.path).c_str(), WideText(r.path).c_str(),
                            WideText(backup).c_str(), 0, nullptr, nullptr)) {
    // With this error alone the first rename was made: what had the name
    // gets it back, unless another file has taken it meanwhile (then it
    // stays under the backup name). With any other the names are as they
    // were.
    const DWORD error = GetLastError();
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
      Win32().MoveFileExW(WideText(backup).c_str(), WideText(s.path).c_str(),
                          MOVEFILE_WRITE_THROUGH);
    throw FailedWith<EFCreateError>(error, name);
  }
  r.path.clear();
  if (!DeleteIfRead(backup, s.info)) {
    // Another file had the name (a save renamed over it, a link), or the
    // one that was read has changed, is held open for writing or cannot be
    // deleted: it gets the name back with its own attributes, in place of
    // the new content; should even that fail, it stays under the backup
    // name.
    Win32().MoveFileExW(WideText(backup).c_str(), WideText(s.path).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    throw EReadError();
  }
  return true;  // the folder is flushed next
}

}  // namespace files
