// The files of a run worked on side by side, and said in order. The
// caller (the walk) hands over the work of each file in turn, and what is
// to be said of it once done; up to `jobs` files are read, converted and
// written at a time on threads of their own, and what is said comes on the
// caller's thread, in the order the files were handed over, as if done
// one after another. A converted file's new content is committed with
// that of others (files::TCommitGroup: flushed side by side, put in place,
// each folder flushed once), and nothing is said of a file before its
// commit: a file said converted stays converted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "files/Files.h"

class Exception;

class TJobs {
 public:
  // What is said of a file once its work is done, called in its turn.
  using TDeferredReport = std::function<void()>;
  // The work on a file, returning what to say of it. `later`: where a
  // conversion leaves its replacement, ready for a commit with others; null
  // with one job, where a conversion commits its own. It is kept until the
  // file is said, so that what it holds (the walked folder that the
  // replacement works in) outlives the commit.
  using TWork = std::function<TDeferredReport(files::TPendingReplacement* later)>;
  // What to say instead when the commit of its replacement failed.
  using TFailureReport = std::function<void(const Exception& e)>;

  // With 1, each file's work is done, committed and said before the next
  // is begun, on the caller's thread: the run as without TJobs. `most`: the
  // most files begun and not said yet at a time (each holds its open
  // files); 0: enough for full groups and busy workers.
  explicit TJobs(int jobs, std::size_t most = 0);
  // Stops the work: what has not been committed yet is abandoned (its
  // files stay as they were), and nothing more is said.
  ~TJobs();
  TJobs(const TJobs&) = delete;
  TJobs& operator=(const TJobs&) = delete;

  // The work of the next file. `file`: which file it is (files::FileIdentity),
  // or empty where that cannot be told: a file begins only after the work
  // on the same file before it (another of its names, the same name again)
  // has been said, as one after another. What is said may throw: it is
  // thrown here, from Say() or from Finish(), whichever says it.
  void Add(TWork work, TFailureReport failed, const std::string& file = "");
  // Something to say in its turn, after what is said of the files before.
  void Say(TDeferredReport say);
  // Waits for every file and says what is left to say.
  void Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
