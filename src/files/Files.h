// Files as the conversion sees them: a source opened for reading, the safe
// replacement of its content or an output file, and the folders of a walk.
// Failures are the run-time library's exceptions; their messages name the
// file exactly as it was given, and they carry the system's reason where a
// call gave one (Exception::SystemError()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rtl/SysUtils.h"

namespace files {

class TFolder;

// A file or folder of the kernel's own pseudo file systems (/proc, /sys,
// cgroups, debugfs, tracefs...), which is never read: reading such a file
// can change the system (/proc/kmsg hands its messages to the one reader),
// and a walk into them would never end. The system's reason is ENOTSUP.
class EKernelFileError : public EFOpenError {
 public:
  using EFOpenError::EFOpenError;
};

// Where a file is: a name as the user gave it (links on the way followed),
// or a name in a folder opened for a walk, taken relative to that folder
// and never through a symbolic link. The folder outlives what uses it.
struct TPlace {
  // A name as given stands for its place wherever one is asked for.
  TPlace(const std::string& path) : name(path) {}
  TPlace(const char* path) : name(path) {}
  TPlace(const TFolder& in, const std::string& entry) : folder(&in), name(entry) {}

  const TFolder* folder = nullptr;
  std::string name;
  // The name that messages show: the path as given, or the folder's shown
  // name joined with the entry's.
  std::string Shown() const;
};

// A folder opened for a walk. Each level below the one named by the user
// is opened relative to its parent and never through a symbolic link, so
// that a folder swapped for a link meanwhile does not lead the walk
// elsewhere. (Windows has no opening relative to a folder: each level is
// held open without delete sharing, which keeps it from being renamed or
// replaced while the walk is in it, and reparse points are not followed.)
class TFolder {
 public:
  enum class TKind { kFile, kFolder, kLink, kOther };
  struct TEntry {
    std::string name;
    TKind kind;  // as the folder tells it; a link is not followed
  };

  // The folder `path`, as the user named it. EFOpenError when it is
  // missing, cannot be read or is no folder; EKernelFileError.
  explicit TFolder(const std::string& path);
  // The folder `name` in `parent`. EFOpenError (naming it by its shown
  // name) when it is gone, or is no folder or a link now; EKernelFileError.
  TFolder(const TFolder& parent, const std::string& name);
  ~TFolder();
  TFolder(const TFolder&) = delete;
  TFolder& operator=(const TFolder&) = delete;

  // The name that messages show.
  std::string ShownName() const;
  // The entries but "." and "..", sorted by their bytes. EFOpenError. The
  // folder keeps what the listing says of journals (Journal.h) for the
  // looks at its files (HasInterruptedReplacement()): it is listed before
  // they are looked at, and not again meanwhile.
  std::vector<TEntry> List() const;

  // For a walk deeper than the process may hold descriptors: Rest() lets
  // go of the folder's descriptor (POSIX; elsewhere nothing is let go of),
  // and nothing may use the folder until it is opened again: by Resume(),
  // through ".." of `child`, a folder opened in it that does not rest, or
  // by ResumeIn(), by its name in `parent`, the folder it was opened in,
  // which does not rest. Either fails (EFOpenError) where that is no
  // longer this very folder (one of them has been moved meanwhile): the
  // folder rests on then.
  void Rest() const;
  void Resume(const TFolder& child) const;
  void ResumeIn(const TFolder& parent) const;
  bool Resting() const;

  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  // The shown name, kept as a level's own name and the level above it, so
  // that a deep walk keeps one name for each level rather than a path.
  struct TName {
    mutable std::shared_ptr<const TName> above;  // none for the folder named
    std::string name;
    TName(std::shared_ptr<const TName> a, std::string n)
        : above(std::move(a)), name(std::move(n)) {}
    ~TName() {  // one level after another: no call for each level
      while (above && above.use_count() == 1) above = std::move(above->above);
    }
  };
  std::shared_ptr<const TName> shown_;
  std::unique_ptr<Impl> impl_;
};

// A file opened for reading. Its name is resolved once, here: on Linux the
// folder it leads to is held from then on, and a replacement goes through
// it, not through the name. Others may read it but not write it while it
// is open (Windows share modes; on Linux a read lease sees every other
// process that opens the file for writing, where the kernel grants one,
// and open-file-description and flock() locks those that say so). It stays
// open until the replacement has been committed or abandoned.
class TSourceFile {
 public:
  // EFOpenError when the file or its folder is missing, is no regular file
  // (which is not opened then; EKernelFileError for one of the kernel's own),
  // cannot be read, or another process holds it
  // open for writing or locked. A process that opens it for writing later stops a replacement
  // (EFCreateError); a mere reading of it lets that process go on.
  // A link found in a folder's place (a file swapped for one since the
  // folder was listed) is refused too.
  explicit TSourceFile(const TPlace& place);
  // The same file opened for a look that changes nothing (a check, the
  // counts of its line breaks), which holds nothing but the file: no lease,
  // no lock, no folder. Another process may hold it open for writing or
  // locked, and may write it while it is read: what is read is what it
  // held then, and a file whose size changes while it is read fails
  // (EReadError, from Read()'s caller, which counts the bytes against
  // Size()). One that another conversion copies in place (a write lease)
  // fails at once (EFOpenError). Otherwise EFOpenError and
  // EKernelFileError as above. (Windows: opened as above.)
  enum TLook { kLook };
  TSourceFile(const TPlace& place, TLook);
  ~TSourceFile();
  TSourceFile(const TSourceFile&) = delete;
  TSourceFile& operator=(const TSourceFile&) = delete;

  // The name that messages show.
  const std::string& FileName() const { return fileName_; }
  const TPlace& Place() const { return place_; }
  // The size when it was opened.
  std::uint64_t Size() const;
  // Up to n bytes; 0 only at the end. EReadError on a failure.
  std::size_t Read(char* buffer, std::size_t n);
  // Exactly n bytes from `at` again, leaving Read() where it was.
  // EReadError when the file gives fewer.
  void ReadAgain(std::uint64_t at, char* buffer, std::size_t n);

  struct Impl;
  Impl& impl() { return *impl_; }
  const Impl& impl() const { return *impl_; }

 private:
  TPlace place_;
  std::string fileName_;
  std::unique_ptr<Impl> impl_;
};

// New content for a source file. It is written to a temporary file in the
// same folder, readable by no one else, and put in place by Commit(): the
// file keeps its name, attributes, permission bits and owner; a symbolic
// link stays a link and its target gets the content. Only the file that
// was read is replaced: one that another program has put under its name
// meanwhile keeps it. A file with several
// hard links (or an owner that cannot be given) is rewritten in place from
// a journal (Journal.h), so that every name sees the new content and a
// kill or a power cut leaves what the next conversion completes. Until
// Commit() succeeds the file is as it was, and no temporary file outlives
// the object. Interrupts are held off while the file is replaced.
class TReplacement {
 public:
  // EFCreateError when the file is read-only, hidden or a system file, may
  // not be written, or its folder refuses the temporary file. `keepDate`:
  // the file keeps the modification time it had when it was opened.
  explicit TReplacement(TSourceFile& source, bool keepDate = false);
  ~TReplacement();
  TReplacement(const TReplacement&) = delete;
  TReplacement& operator=(const TReplacement&) = delete;

  // EWriteError when the disk refuses or takes fewer bytes.
  void Write(const char* data, std::size_t n);

  // Flushes the new content to disk and puts it in place, then flushes the
  // folder: once it returns, the file stays converted. EReadError when the
  // source changed since it was opened, another file has taken its name, or
  // another process changed or opened it while it was replaced (its bytes
  // are kept); EFCreateError when another process holds it open or waits
  // to write it, or it cannot be replaced; EWriteError when the disk
  // refuses.
  void Commit();
  // What Commit() does before the flush, for a commit with others
  // (TCommitGroup), which does the rest; the checks are made again right
  // before the file is put in place. Throws as Commit().
  void Prepare();
  // Which file the new content is, as FileIdentity() would tell it once
  // the replacement has put it under the file's name: from then on the
  // name leads to it. Empty when it cannot be told.
  std::string NewIdentity() const;

  struct Impl;

 private:
  friend class TCommitGroup;
  // The steps of Commit() after Prepare(), each throwing as Commit():
  // the new content flushed; put in place (true when the folder is left to
  // flush: a copy in place flushes its own); the folder flushed; a last
  // look at the file (where another process waits to write it, the names
  // go back), and the temporary file's end (true when the old file's name
  // went: the folder is to be flushed once more, whose failure changes
  // nothing of the file).
  void FlushContent();
  bool PutInPlace();
  void FlushFolder();
  bool Finish();
  // The same for every replacement in one folder.
  std::string FolderKey() const;

  TSourceFile& source_;
  std::unique_ptr<Impl> impl_;
};

// A replacement whose content has been written and Prepare()d, with the
// file it replaces, waiting for a commit with others.
struct TPendingReplacement {
  std::unique_ptr<TSourceFile> source;
  std::unique_ptr<TReplacement> replacement;  // made from `source`
};

// Replacements committed together, so that a run over many files waits
// for the disk once for a group rather than twice for each file: the new
// content of every replacement is flushed side by side (each flush on a
// thread of its own, so that the file system's journal takes them in one
// commit), then each is put in place in turn, as Commit() does it (the
// checks made again right before), then every folder they lie in is
// flushed once, side by side. A copy in place (several hard links, an
// owner that cannot be given) makes its own flushes, as Commit() does, in
// its turn. Interrupts wait while any file is put in place; one that comes
// meanwhile removes every temporary file not in place yet.
class TCommitGroup {
 public:
  TCommitGroup();
  // Replacements not committed are abandoned: their files stay as they were.
  ~TCommitGroup();
  TCommitGroup(const TCommitGroup&) = delete;
  TCommitGroup& operator=(const TCommitGroup&) = delete;

  void Add(TPendingReplacement pending);

  // Commits every replacement added. Returns for each, in the order they
  // were added, the failure that Commit() would have thrown for it, or
  // none: then its file stays converted. One that fails leaves the others
  // to be committed. The group is empty afterwards.
  std::vector<std::exception_ptr> Commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Puts in place the new content that a copy in place cut short by a kill
// or a power cut left in a journal beside the file, and removes the
// journal; true when it did (the file is then converted), false when there
// is none. EJournalError when the file has changed since, the journal is
// damaged, or what has the journal's name is nothing to trust (another
// user's, a link, a FIFO...: it is not opened); both are left alone.
// EFCreateError when the file cannot be written or another process holds
// it; EReadError, EWriteError.
bool CompleteInterruptedReplacement(const TPlace& file);
// Whether such a journal waits beside the file, ready to be put in place;
// changes nothing. EJournalError as above; EReadError.
bool HasInterruptedReplacement(const TPlace& file);
// The same for a file opened for a look. In a walked folder that has been
// listed, the listing tells whether a journal has the file's journal name
// there, and nothing more is looked at where none has and the file has no
// other name (one that appears later is for the next look); a journal found
// so is judged as above.
bool HasInterruptedReplacement(const TSourceFile& looked);
// Whether a name in a folder is that of such a journal.
bool IsJournalName(const std::string& name);
// Whether an entry of a walked folder is a conversion's temporary file,
// never to be converted itself: one of this process's own, under way or
// gone since the folder was listed (a folder met twice, through a bind
// mount), or one that a copy in place cut short before its journal had
// its name left (the whole new content and the record of the file it is
// for: the next conversion of that file makes its own). A user's file of
// such a name is neither. On Windows none is told apart.
bool IsTemporaryFile(const TPlace& entry);

// The content of a source file converted into another file, named by the
// user: written to a temporary file beside it, flushed and put in place
// by Commit() as a replacement is; until then a file of that name is as it
// was. An existing file keeps its permission bits (and owner where it can
// be given; on Windows its attributes); a new one gets the source's, as
// the umask lets them. A link is followed when the object is made; a file
// that another program puts under the name meanwhile, or changes, is not
// replaced. The source is only read.
class TOutputFile {
 public:
  // EFCreateError when the file exists and is read-only, hidden or a
  // system file, or no regular file, or its folder refuses the temporary
  // file. `keepDate`: it gets the source's modification time.
  TOutputFile(const std::string& fileName, const TSourceFile& source, bool keepDate);
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // EWriteError when the disk refuses or takes fewer bytes.
  void Write(const char* data, std::size_t n);
  // EReadError when the source changed while it was read; EFCreateError
  // when the output file changed or another took its name; EWriteError.
  void Commit();

  struct Impl;

 private:
  const TSourceFile& source_;
  std::string fileName_;
  std::unique_ptr<Impl> impl_;
};

// Whether a name leads to a folder (links followed).
bool IsFolder(const std::string& name);

// Whether two names lead to the same existing file (through links, or as
// two hard links of it).
bool SameFile(const std::string& first, const std::string& second);
// Which existing file a place leads to now (a name as given through links,
// an entry of a walked folder not): the same text for each of its names;
// empty when it cannot be told (gone, not to be looked at).
std::string FileIdentity(const TPlace& place);

// What a name with the wildcards * and ? in its last part stands for, as
// the Windows console's programs expand it: the files it matches (folders
// too when `folders`), sorted, each with the name's folder part; the name
// itself when it has no wildcard or matches nothing. Elsewhere the shell
// has expanded names: the name itself.
std::vector<std::string> ExpandWildcards(const std::string& name, bool folders);

// Standard input and output as bytes, without any translation.
// ReadStdIn: up to n bytes, 0 only at the end; EReadError on a failure.
std::size_t ReadStdIn(char* buffer, std::size_t n);
// WriteStdOut: all n bytes or EWriteError.
void WriteStdOut(const char* data, std::size_t n);

// For command-line use: an interrupt (Ctrl+C, Ctrl+Break, Ctrl+\, a
// hangup, a termination request, a write to a pipe that no one reads any
// more) removes the temporary files of the
// conversions under way (on every thread, and those waiting in a
// TCommitGroup) and ends the process with a failing status, after every
// file whose replacement had begun has been replaced. An interrupt the caller
// ignores stays ignored. A file-size limit makes writes fail (EWriteError)
// rather than end the process.
void HandleInterrupts();

// A thread for work beside a conversion (writing behind, flushing) that
// takes no interrupt: one sent to the process goes to a thread that can
// take it, where the file layer holds it off while a file is replaced.
// Throws as std::thread does when no thread can be had.
std::thread StartWorker(std::function<void()> work);

}  // namespace files
