#include "tree/Jobs.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "rtl/SysUtils.h"

namespace {

// A group commits at most so many files, and (beyond its first file) so
// many bytes of new content. Small files cost a group's waits for the
// disk shared among more of them, up to a few hundred; the bytes keep a
// group of large files from holding the files before it for long. The
// files in flight are bounded by the limit of open files too (Run.cpp).
constexpr std::size_t kGroupFiles = 256;
constexpr std::uint64_t kGroupBytes = 64 << 20;
// Groups committed at once, each on a thread of its own: while one waits
// for the disk, the next is put in place.
constexpr std::size_t kCommitters = 3;
// New content written and not committed yet (counted by the sizes of the
// files it replaces), beyond which no worker begins another file: the
// temporary files of a run over large files take no more room on the disk
// than the groups that commit them, beside what the workers have on their
// way.
constexpr std::uint64_t kMostWaiting = (kCommitters + 1) * kGroupBytes;

}  // namespace

struct TJobs::Impl {
  struct TEntry {
    TWork work;  // kept until it is said: what it holds outlives the commit
    TFailureReport failed;
    TDeferredReport say;
    std::string file;                    // which file it is, if known
    std::string after;                   // which file has its name once committed
    files::TPendingReplacement pending;  // until it is committed
    bool ready = false;                  // to be said
  };

  Impl(int n, std::size_t m)
      : jobs(n < 1 ? 1 : n),
        most((kCommitters + 1) * kGroupFiles + 2 * static_cast<std::size_t>(jobs)) {
    if (m != 0) most = std::min(most, m);
  }
  ~Impl() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    wakeWorker.notify_all();
    wakeCommitter.notify_all();
    for (std::thread& t : workers) t.join();
    for (std::thread& t : committers) t.join();
  }

  // The workers and the committers; false when not one of each could be had.
  bool Start() {
    for (std::size_t i = 0; i < kCommitters; ++i) {
      try {
        committers.push_back(files::StartWorker([this] { Commit(); }));
      } catch (...) {
        break;
      }
    }
    if (committers.empty()) return false;
    for (int i = 0; i < jobs && static_cast<std::size_t>(i) < most; ++i) {
      try {
        workers.push_back(files::StartWorker([this] { Work(); }));
      } catch (...) {
        break;
      }
    }
    return !workers.empty();
  }

  void Work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wakeWorker.wait(lock,
                      [this] { return stop || (!queued.empty() && toCommitBytes < kMostWaiting); });
      if (stop) return;
      TEntry* const e = queued.front();
      queued.pop_front();
      ++working;
      lock.unlock();
      TDeferredReport say;
      files::TPendingReplacement pending;
      try {
        say = e->work(&pending);
      } catch (...) {
        say = [failure = std::current_exception()] { std::rethrow_exception(failure); };
      }
      // Once committed, the name leads to the new content: a file named
      // again and looked at after that waits for this one all the same.
      // Known before a committer can take it.
      const std::string after = pending.replacement ? pending.replacement->NewIdentity() : "";
      lock.lock();
      --working;
      if (queued.empty() && working == 0) wakeCommitter.notify_all();  // nothing more to wait for
      e->say = std::move(say);
      if (pending.replacement) {
        if (!after.empty() && after != e->file) inFlight.insert(e->after = after);
        e->pending = std::move(pending);
        toCommit.push_back(e);
        toCommitBytes += e->pending.source->Size();
        if (GroupReady()) wakeCommitter.notify_one();  // else a later one wakes it
      } else {
        e->ready = true;
        if (e == waitFor) wakeCaller.notify_one();
      }
    }
  }

  // Whether a committer takes what waits now: at once while no other one
  // commits; beside another one once a whole group has gathered, or no
  // worker has more on its way. So the disk's waits of several groups
  // overlap, and groups stay whole.
  bool GroupReady() const {
    if (toCommit.empty()) return false;
    if (committing == 0 || toCommit.size() >= kGroupFiles || (queued.empty() && working == 0))
      return true;
    return toCommitBytes >= kGroupBytes;
  }

  // Commits what waits, a group at a time: while groups are committed, the
  // next gathers.
  void Commit() {
    files::TCommitGroup group;  // this committer's
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wakeCommitter.wait(lock, [this] { return stop || GroupReady(); });
      if (stop) return;
      ++committing;
      std::vector<TEntry*> batch;
      std::uint64_t bytes = 0;
      const bool full = toCommitBytes >= kMostWaiting;
      while (!toCommit.empty() && batch.size() < kGroupFiles) {
        TEntry* const e = toCommit.front();
        const std::uint64_t size = e->pending.source->Size();
        if (!batch.empty() && bytes + size > kGroupBytes) break;
        bytes += size;
        toCommitBytes -= size;
        toCommit.pop_front();
        batch.push_back(e);
        group.Add(std::move(e->pending));
      }
      if (full && toCommitBytes < kMostWaiting) wakeWorker.notify_all();  // room again
      lock.unlock();
      std::vector<std::exception_ptr> failures;
      try {
        failures = group.Commit();
      } catch (...) {  // no memory for the group's own records: every file fails
        failures.assign(batch.size(), std::current_exception());
      }
      lock.lock();
      --committing;
      wakeCommitter.notify_all();  // another may take what has gathered meanwhile
      for (std::size_t i = 0; i < batch.size(); ++i) {
        TEntry& e = *batch[i];
        if (failures[i]) {
          e.say = [failed = std::move(e.failed), failure = failures[i]] {
            try {
              std::rethrow_exception(failure);
            } catch (const Exception& x) {
              failed(x);
            }
          };
        }
        e.ready = true;
      }
      wakeCaller.notify_all();
    }
  }

  // Says what is ready at the front, on the caller's thread, until fewer
  // than `fewer` files are left unsaid and none of them is `file` or puts
  // `file` in place (waiting for them). Once it waits for the count, it
  // waits until fewer than `low` are left: the caller then hands over
  // files in a run, and the workers wake it once for many.
  void SayReady(std::unique_lock<std::mutex>& lock, std::size_t fewer, const std::string& file = "",
                std::size_t low = 1) {
    for (;;) {
      while (!entries.empty() && entries.front()->ready) {
        std::unique_ptr<TEntry> e = std::move(entries.front());
        entries.pop_front();
        for (const std::string* f : {&e->file, &e->after})
          if (!f->empty()) inFlight.erase(inFlight.find(*f));
        lock.unlock();
        e->say();
        e.reset();
        lock.lock();
      }
      const bool many = entries.size() >= fewer;
      if (!many && (file.empty() || inFlight.count(file) == 0)) return;
      // The entry whose saying leaves fewer than `low`, or, where that one
      // is ready already or the wait is for the file, the next to say.
      TEntry* target = entries.front().get();
      if (many) {
        TEntry* const last = entries[entries.size() - std::min(low, entries.size())].get();
        if (!last->ready) target = last;
      }
      waitFor = target;
      wakeCaller.wait(lock, [target] { return target->ready; });
      waitFor = nullptr;
    }
  }

  int jobs;
  std::size_t most;     // files begun and not said
  bool serial = false;  // one file after another on the caller's thread
  std::mutex mutex;
  std::condition_variable wakeWorker, wakeCommitter, wakeCaller;
  std::deque<std::unique_ptr<TEntry>> entries;  // not said yet, in order
  std::deque<TEntry*> queued;                   // not begun
  std::deque<TEntry*> toCommit;                 // waiting for a group
  std::uint64_t toCommitBytes = 0;              // their sources' sizes, all told
  int working = 0;                              // files on the workers
  int committing = 0;                           // committers with a group
  std::multiset<std::string> inFlight;          // the files of `entries`, where known, and after
  const TEntry* waitFor = nullptr;              // the entry the caller waits for
  bool stop = false;
  std::vector<std::thread> workers;
  std::vector<std::thread> committers;
};

TJobs::TJobs(int jobs, std::size_t most) : impl_(std::make_unique<Impl>(jobs, most)) {
  impl_->serial = impl_->jobs == 1 || impl_->most < 2;
}

TJobs::~TJobs() = default;

void TJobs::Add(TWork work, TFailureReport failed, const std::string& file) {
  Impl& m = *impl_;
  if (!m.serial && m.workers.empty() && !m.Start()) m.serial = true;  // no thread to be had
  if (m.serial) {
    work(nullptr)();
    return;
  }
  std::unique_lock<std::mutex> lock(m.mutex);
  m.SayReady(lock, m.most, file, std::max<std::size_t>(m.most / 2, 1));
  auto e = std::make_unique<Impl::TEntry>();
  e->work = std::move(work);
  e->failed = std::move(failed);
  e->file = file;
  if (!file.empty()) m.inFlight.insert(file);
  m.queued.push_back(e.get());
  m.entries.push_back(std::move(e));
  m.wakeWorker.notify_one();
}

void TJobs::Say(TDeferredReport say) {
  Impl& m = *impl_;
  std::unique_lock<std::mutex> lock(m.mutex);
  if (m.entries.empty()) {
    lock.unlock();
    say();
    return;
  }
  auto e = std::make_unique<Impl::TEntry>();
  e->say = std::move(say);
  e->ready = true;
  m.entries.push_back(std::move(e));
  m.SayReady(lock, static_cast<std::size_t>(-1));
}

void TJobs::Finish() {
  Impl& m = *impl_;
  std::unique_lock<std::mutex> lock(m.mutex);
  m.SayReady(lock, 1);
}
