// Files as the conversion sees them: a source opened for reading, and the
// safe replacement of its content. Failures are the run-time library's
// exceptions; their messages name the file exactly as it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace files {

// A file opened for reading. Others may read it but not write it while it
// is open (Windows share modes; on Linux a read lease sees every other
// process that opens the file for writing, where the kernel grants one,
// and open-file-description and flock() locks those that say so). It stays
// open until the replacement has been committed or abandoned.
class TSourceFile {
 public:
  // EFOpenError when the file or its folder is missing, is no regular file,
  // cannot be read, or another process holds it open for writing or
  // locked. A process that opens it for writing later stops a replacement
  // (EFCreateError); a mere reading of it lets that process go on.
  explicit TSourceFile(const std::string& fileName);
  ~TSourceFile();
  TSourceFile(const TSourceFile&) = delete;
  TSourceFile& operator=(const TSourceFile&) = delete;

  const std::string& FileName() const { return fileName_; }
  // The size when it was opened.
  std::uint64_t Size() const;
  // Up to n bytes; 0 only at the end. EReadError on a failure.
  std::size_t Read(char* buffer, std::size_t n);

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  std::string fileName_;
  std::unique_ptr<Impl> impl_;
};

// New content for a source file. It is written to a temporary file in the
// same folder, readable by no one else, and put in place by Commit(): the
// file keeps its name, attributes, permission bits and owner; a symbolic
// link stays a link and its target gets the content. A file with several
// hard links (or an owner that cannot be given) is rewritten in place from
// a journal (Journal.h), so that every name sees the new content and a
// kill or a power cut leaves what the next conversion completes. Until
// Commit() succeeds the file is as it was, and no temporary file outlives
// the object. Interrupts are held off while the file is replaced.
class TReplacement {
 public:
  // EFCreateError when the file is read-only, hidden or a system file, may
  // not be written, or its folder refuses the temporary file.
  explicit TReplacement(TSourceFile& source);
  ~TReplacement();
  TReplacement(const TReplacement&) = delete;
  TReplacement& operator=(const TReplacement&) = delete;

  // EWriteError when the disk refuses or takes fewer bytes.
  void Write(const char* data, std::size_t n);

  // Flushes the new content to disk and puts it in place. EReadError when
  // the source changed since it was opened, or another process changed or
  // opened it while it was replaced (its bytes are kept); EFCreateError
  // when another process holds it open or it cannot be replaced;
  // EWriteError when the disk refuses.
  void Commit();

  struct Impl;

 private:
  TSourceFile& source_;
  std::unique_ptr<Impl> impl_;
};

// Puts in place the new content that a copy in place cut short by a kill
// or a power cut left in a journal beside the file, and removes the
// journal; true when it did (the file is then converted), false when there
// is none. EJournalError when the file has changed since, or the journal
// is damaged (both are left alone); EFCreateError when the file cannot be
// written or another process holds it; EReadError, EWriteError.
bool CompleteInterruptedReplacement(const std::string& fileName);
// Whether such a journal waits beside the file, ready to be put in place;
// changes nothing. EJournalError as above; EReadError.
bool HasInterruptedReplacement(const std::string& fileName);

// Standard input and output as bytes, without any translation.
// ReadStdIn: up to n bytes, 0 only at the end; EReadError on a failure.
std::size_t ReadStdIn(char* buffer, std::size_t n);
// WriteStdOut: all n bytes or EWriteError.
void WriteStdOut(const char* data, std::size_t n);

// For command-line use: an interrupt (Ctrl+C, Ctrl+Break, Ctrl+\, a
// hangup, a termination request) removes the temporary file of the
// conversion under way and ends the process with a failing status, after
// the file has been replaced if that had begun. An interrupt the caller
// ignores stays ignored. A file-size limit makes writes fail (EWriteError)
// rather than end the process.
void HandleInterrupts();

}  // namespace files
