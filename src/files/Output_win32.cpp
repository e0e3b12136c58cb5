// Windows files: the output file of a conversion into another file, put in
// place as a replacement is: ReplaceFileW over a file that is there (it
// keeps its attributes and ACL), a move where there is none.
#include <windows.h>

#include <string>

#include "files/Files.h"
#include "files/Internal_win32.h"
#include "files/Win32Calls.h"
#include "rtl/SysUtils.h"
#include "rtl/WideText.h"

namespace files {

struct TOutputFile::Impl : TTemporary {
  std::string target;  // the full path
  bool existed = false;
  bool keepDate = false;
};

TOutputFile::TOutputFile(const std::string& fileName, const TSourceFile& source, bool keepDate)
    : source_(source), fileName_(fileName), impl_(std::make_unique<Impl>()) {
  Impl& o = *impl_;
  o.keepDate = keepDate;
  o.target = FullPath(fileName);
  // Its attributes from the file itself: Wine's GetFileAttributesA calls
  // every dot-file hidden.
  THandle h(Win32().CreateFileW(WideText(o.target).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (h.h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) throw FailedWith<EFCreateError>(error, fileName);
  } else {
    BY_HANDLE_FILE_INFORMATION info;
    if (!Win32().GetFileInformationByHandle(h.h, &info)) throw Failed<EFCreateError>(fileName);
    if (info.dwFileAttributes & (kRefusedAttributes | FILE_ATTRIBUTE_DIRECTORY))
      throw FailedWith<EFCreateError>(ERROR_ACCESS_DENIED, fileName);
    o.existed = true;
  }
  h.Close();
  o.Create(o.target, fileName);
}

TOutputFile::~TOutputFile() = default;

void TOutputFile::Write(const char* data, std::size_t n) { impl_->Write(data, n); }

void TOutputFile::Commit() {
  Impl& o = *impl_;
  const TSourceFile::Impl& s = source_.impl();
  if (o.keepDate) SetLastWrite(o.h, s.info.ftLastWriteTime);
  o.Flush();
  if (!ReadWholeAndUnchanged(s)) throw EReadError();
  const TTemporaryTurn turn(o);
  const auto move = [&] {
    return Win32().MoveFileExW(WideText(o.path).c_str(), WideText(o.target).c_str(),
                               MOVEFILE_WRITE_THROUGH) != 0;
  };
  bool done = o.existed ? Win32().ReplaceFileW(WideText(o.target).c_str(), WideText(o.path).c_str(),
                                               nullptr, 0, nullptr, nullptr) != 0
                        : move();
  // The old file gone and the new content only under the temporary name:
  // moved in place as by a replacement.
  if (!done && o.existed && GetLastError() == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
      Win32().GetFileAttributesW(WideText(o.target).c_str()) == INVALID_FILE_ATTRIBUTES)
    done = move();
  if (!done) throw Failed<EFCreateError>(fileName_);  // the temporary file goes
  o.path.clear();
  if (!FlushFolder(FolderOf(o.target))) throw Failed<EWriteError>();
}

}  // namespace files
