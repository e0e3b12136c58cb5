// Replacements committed together, the same on every system: the flushes
// of a group are issued side by side, each on a thread of its own, so that
// the file system commits them at once instead of one after another.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "files/Files.h"

namespace files {
namespace {

// Flushes in flight at once. Beyond a few dozen the journal's commit no
// longer gets shorter per file, and each thread costs its stack.
constexpr std::size_t kFlushers = 32;

// Threads that run the parts of one task side by side; started when first
// needed and kept for the next task. Without a thread (none can be had)
// the parts run on the caller's thread.
class TSideBySide {
 public:
  ~TSideBySide() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Runs part(0) ... part(n - 1), each once, on up to kFlushers threads,
  // and returns when all have run. `part` must not throw.
  void Run(std::size_t n, const std::function<void(std::size_t)>& part) {
    if (n == 0) return;
    while (threads_.size() < n && threads_.size() < kFlushers) {
      try {
        threads_.push_back(StartWorker([this] { Work(); }));
      } catch (...) {  // no thread, or no memory for one: fewer side by side
        break;
      }
    }
    std::unique_lock<std::mutex> lock(mutex_);
    part_ = &part;
    next_ = 0;
    parts_ = n;
    left_ = n;
    ++round_;
    // As many as there are parts for beside the caller: a round of one or
    // two folders wakes none or one.
    for (std::size_t i = 1; i < n && i <= threads_.size(); ++i) wake_.notify_one();
    // The caller takes parts too, so that none waits for want of a thread.
    Take(lock);
    done_.wait(lock, [this] { return left_ == 0; });
    part_ = nullptr;
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (std::size_t seen = 0;;) {
      wake_.wait(lock, [&] { return stop_ || round_ != seen; });
      if (stop_) return;
      seen = round_;
      Take(lock);
    }
  }

  // Runs parts of the round under way until none is left to take.
  void Take(std::unique_lock<std::mutex>& lock) {
    while (part_ != nullptr && next_ < parts_) {
      const std::size_t i = next_++;
      const std::function<void(std::size_t)>& part = *part_;
      lock.unlock();
      part(i);
      lock.lock();
      if (--left_ == 0) done_.notify_all();
    }
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(std::size_t)>* part_ = nullptr;
  std::size_t next_ = 0, parts_ = 0, left_ = 0, round_ = 0;
  bool stop_ = false;
};

}  // namespace

struct TCommitGroup::Impl {
  std::vector<TPendingReplacement> members;
  TSideBySide flushers;
};

TCommitGroup::TCommitGroup() : impl_(std::make_unique<Impl>()) {}

TCommitGroup::~TCommitGroup() = default;

void TCommitGroup::Add(TPendingReplacement pending) {
  impl_->members.push_back(std::move(pending));
}

std::vector<std::exception_ptr> TCommitGroup::Commit() {
  std::vector<TPendingReplacement> members;
  members.swap(impl_->members);
  const std::size_t n = members.size();
  std::vector<std::exception_ptr> failures(n);
  const auto step = [&](std::size_t i, auto&& what) {
    if (failures[i]) return;
    try {
      what(*members[i].replacement);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  };

  // Every new content lasting before any file changes its name.
  impl_->flushers.Run(n,
                      [&](std::size_t i) { step(i, [](TReplacement& r) { r.FlushContent(); }); });

  // In turn, in the order they came; the folders each replacement leaves
  // to flush, once each.
  std::map<std::string, std::vector<std::size_t>> folders;
  for (std::size_t i = 0; i < n; ++i) {
    step(i, [&](TReplacement& r) {
      if (r.PutInPlace()) folders[r.FolderKey()].push_back(i);
    });
  }
  std::vector<const std::vector<std::size_t>*> toFlush;
  for (const auto& [key, in] : folders) toFlush.push_back(&in);
  impl_->flushers.Run(toFlush.size(), [&](std::size_t f) {
    const std::vector<std::size_t>& in = *toFlush[f];
    step(in[0], [](TReplacement& r) { r.FlushFolder(); });
    for (std::size_t i : in) failures[i] = failures[in[0]];
  });

  // The old files' names gone for good: each folder once more.
  std::map<std::string, TReplacement*> again;
  for (std::size_t i = 0; i < n; ++i) {
    step(i, [&](TReplacement& r) {
      if (r.Finish()) again.emplace(r.FolderKey(), &r);
    });
  }
  std::vector<TReplacement*> flushAgain;
  for (const auto& [key, r] : again) flushAgain.push_back(r);
  impl_->flushers.Run(flushAgain.size(), [&](std::size_t f) {
    try {
      flushAgain[f]->FlushFolder();
    } catch (...) {  // the files are in place, and their folders flushed
    }
  });
  // The old files let go of side by side: closing the last descriptor of a
  // removed file frees its blocks, which on a file system mounted to
  // discard them waits for the disk, one file after another on one thread.
  impl_->flushers.Run(n, [&](std::size_t i) {
    members[i].replacement.reset();  // before the file it was made from
    members[i].source.reset();
  });
  return failures;
}

}  // namespace files
