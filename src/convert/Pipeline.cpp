#include "convert/Pipeline.h"

#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "files/Files.h"

TPipeline::TPipeline(TRead read, TWrite write, std::size_t block, std::size_t room,
                     std::size_t head, int slots)
    : read_(std::move(read)),
      write_(std::move(write)),
      block_(block),
      room_(room),
      headSize_(head < block ? block : head),
      in_(new char[headSize_]),
      slots_(static_cast<std::size_t>(slots < 2 ? 2 : slots)) {
  // One slot now, the others once the input turns out to be longer than a
  // block.
  slots_[0].out.reset(new char[room]);
}

TPipeline::~TPipeline() {
  if (!behind_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wakeWriter_.notify_one();
  writer_.join();
}

// Fills in_ with up to n bytes; fewer only at the end of the input.
std::size_t TPipeline::Fill(std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const std::size_t r = read_(in_.get() + got, n - got);
    if (r == 0) break;
    got += r;
  }
  ended_ = got < n;
  return got;
}

std::pair<const char*, std::size_t> TPipeline::Head() {
  if (!headRead_) {
    headRead_ = true;
    have_ = Fill(headSize_);
  }
  return {in_.get(), have_};
}

TPipeline::TBlock TPipeline::Next() {
  Head();
  if (at_ == have_ && !ended_) {
    try {
      have_ = Fill(block_);
      at_ = 0;
    } catch (...) {
      Drain();  // a failure of writing an earlier block comes first
      throw;
    }
  }
  if (at_ == have_) return {in_.get(), 0, SlotOf(taken_).out.get()};
  if (taken_ == 0 && (have_ > block_ || !ended_) && write_) StartWriter();
  if (behind_) {
    // The slot for this block's output must have been written.
    std::unique_lock<std::mutex> lock(mutex_);
    wakeCaller_.wait(lock, [this] { return taken_ - written_ < slots_.size() || writeFailure_; });
    if (writeFailure_) std::rethrow_exception(writeFailure_);
  }
  const std::size_t n = have_ - at_ < block_ ? have_ - at_ : block_;
  const char* const in = in_.get() + at_;
  at_ += n;
  return {in, n, SlotOf(taken_++).out.get()};
}

void TPipeline::Put(std::size_t m) {
  if (!behind_) {
    if (write_ && m > 0) {
      // The last block's output waits for Finish(), to go out with the
      // tail in one write.
      if (ended_ && at_ == have_)
        pending_ = m;
      else
        write_(SlotOf(put_).out.get(), m);
    }
    ++put_;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (writeFailure_) std::rethrow_exception(writeFailure_);
    SlotOf(put_++).m = m;
  }
  wakeWriter_.notify_one();
}

void TPipeline::Drain() {
  if (!behind_) {
    const std::size_t m = pending_;
    pending_ = 0;
    if (m > 0) write_(slots_[0].out.get(), m);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  wakeCaller_.wait(lock, [this] { return written_ == put_ || writeFailure_; });
  if (writeFailure_) std::rethrow_exception(writeFailure_);
}

void TPipeline::Finish(const char* data, std::size_t n) {
  if (pending_ > 0 && n <= room_ - pending_) {
    std::memcpy(slots_[0].out.get() + pending_, data, n);
    pending_ += n;
    n = 0;
  }
  Drain();
  if (write_ && n > 0) write_(data, n);
}

// Block 0 is out already, in slot 0. Without memory for the other slots
// or without a thread, the output is written in turn.
void TPipeline::StartWriter() {
  try {
    for (std::size_t i = 1; i < slots_.size(); ++i) slots_[i].out.reset(new char[room_]);
    writer_ = files::StartWorker([this] { WriteBehind(); });
    behind_ = true;
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
}

void TPipeline::WriteBehind() {
  for (;;) {
    TSlot* s;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wakeWriter_.wait(lock, [this] { return stop_ || written_ < put_; });
      if (stop_) return;
      s = &SlotOf(written_);
    }
    std::exception_ptr failure;
    try {
      if (s->m > 0) write_(s->out.get(), s->m);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (failure)
        writeFailure_ = failure;
      else
        ++written_;
    }
    wakeCaller_.notify_one();
    if (failure) return;
  }
}
