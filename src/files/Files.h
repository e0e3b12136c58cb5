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
// is open (Windows share modes; elsewhere an open-file-description lock
// that cooperating processes respect). It stays open until the replacement
// has been committed or abandoned.
class TSourceFile {
 public:
  // EFOpenError when the file or its folder is missing, is no regular file,
  // cannot be read, or another process holds it open for writing.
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
// link stays a link and its target gets the content; a file with several
// hard links is rewritten in place, after it has first grown to its final
// size, so that every name sees the new content. Until Commit() succeeds the
// file is as it was, and no temporary file outlives the object.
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
  // the source changed since it was opened; EFCreateError when another
  // process holds it open or it cannot be replaced; EWriteError when the
  // disk refuses.
  void Commit();

  struct Impl;

 private:
  TSourceFile& source_;
  std::unique_ptr<Impl> impl_;
};

// Standard input and output as bytes, without any translation.
// ReadStdIn: up to n bytes, 0 only at the end; EReadError on a failure.
std::size_t ReadStdIn(char* buffer, std::size_t n);
// WriteStdOut: all n bytes or EWriteError.
void WriteStdOut(const char* data, std::size_t n);

// Removes the temporary file of a conversion that an interrupt (Ctrl+C, a
// termination request) cuts short, for command-line use.
void RemoveTemporaryFileOnInterrupt();

}  // namespace files
