// The temporary file that new content goes to, beside the file it is for:
// what a replacement and an output file share.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "files/Internal_posix.h"

namespace files {

// Flushes a file to disk on a thread of its own while more is written to
// it, so that the last fsync before the rename has little left to wait
// for; on a disk that takes long to make data durable that halves the
// time of a large conversion. A failed flush is kept: the file's error
// may have been reported to that flush only. Without a thread (none can be
// started) nothing is flushed early. The thread takes no signals.
class TFlushBehind {
 public:
  ~TFlushBehind() { Stop(); }

  // Asks for a flush of everything written to fd so far.
  void Request(int fd);
  // Lets a flush under way end and stops the thread; false when a flush
  // failed (Error() tells why). The file may be closed afterwards.
  bool Stop();
  int Error() const { return error_; }

 private:
  void Run(int fd);

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool stop_ = false;
  int error_ = 0;  // of a failed flush
};

struct TTemporary {
  TDirFd dir;  // the folder of the file that gets the content, readable: a link's target
  std::string base;
  std::string temp;  // its name in `dir`; empty once it is gone or in place
  TFd fd;
  std::uint64_t written = 0;
  std::uint64_t flushAsked = 0;  // `written` at the last flush behind
  TFlushBehind flush;
  TRegistered registered;  // for the interrupt handler while it has a name of its own

  ~TTemporary() { Discard(); }
  // Removes it, unless it is in place.
  void Discard();
  // Creates it, `mode` as the umask lets it: the file's name behind a dot,
  // with six random letters; where the file system refuses that name as
  // too long, no longer than the file's name. False when the folder
  // refuses (errno tells why).
  bool Create(mode_t mode);
  // EWriteError when the disk refuses or takes fewer bytes.
  void Write(const char* data, std::size_t n);
  // Whether what the name held at the last moment (what an exchange
  // brought out) may be replaced: it throws when not. An exchange changes
  // the status time (ctime) of both files; nothing else.
  using TCheck = std::function<void(const struct stat& found)>;
  // Flushes it, puts it in place and flushes the folder: the three steps
  // below. EWriteError; EFCreateError naming `name`; what `check` throws.
  void PutInPlace(const std::string& name, const TCheck& check);
  // Flushes the new content. EWriteError.
  void Flush();
  // Gives it the name `base`, with interrupts held off: in an exchange of
  // the two names, after which what came out must pass `check`; otherwise
  // they are exchanged back (SwapBack), so that whatever another program
  // put under the name keeps it. The old file stays under the temporary
  // name (`swapped`) until RemoveOld() or SwapBack(). Where the file system
  // has no exchange, what has the name is checked just before a rename.
  // With no `check`, nothing may have taken the name. EFCreateError naming
  // `name`; what `check` throws.
  void Swap(const std::string& name, const TCheck& check);
  // After Swap(): the old file goes.
  void RemoveOld();
  // After Swap(): the names are exchanged back. What comes back under the
  // temporary name is removed only when it is still as it was written and
  // no other process has it open: otherwise another program wrote into it
  // while it had the name, and it stays, under the temporary name without
  // its dot where that name is free. False when the exchange back failed:
  // the new content keeps the name, the old file the temporary one.
  bool SwapBack();
  bool swapped = false;
  // What the new content is once it has been written whole (taken then, or
  // at the latest when it is given the name); false with errno.
  bool TakeMine();
  bool mineTaken = false;
  struct stat mine = {};

 private:
  bool CreateNamed(std::size_t limit, mode_t mode);
};

}  // namespace files
