// The blocks of a conversion on their way from the input to the output:
// read and converted on the caller's thread, written behind on a thread of
// their own, so that writing overlaps reading and converting. Everything
// happens as if done in turn: the output is written in order, and a
// failure shows as the first one that doing it in turn would meet.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class TPipeline {
 public:
  // Up to n bytes, 0 only at the end; may throw.
  using TRead = std::function<std::size_t(char* buffer, std::size_t n)>;
  // All n bytes; may throw. An empty one: nothing is written.
  using TWrite = std::function<void(const char* data, std::size_t n)>;

  struct TBlock {
    const char* in;
    std::size_t n;  // up to the block size; 0 at the end
    char* out;      // `room` bytes for the block's output
  };

  // Blocks of up to `block` bytes, each with `room` bytes for its output,
  // up to `slots` of them written behind; the first `head` bytes (a
  // block at least) are read at once. Input that fits in one block is
  // written on the caller's thread; so is all of it when no thread can be
  // started.
  TPipeline(TRead read, TWrite write, std::size_t block, std::size_t room, std::size_t head,
            int slots = 4);
  // Stops the writing; what has not been written yet is not.
  ~TPipeline();
  TPipeline(const TPipeline&) = delete;
  TPipeline& operator=(const TPipeline&) = delete;

  // The first `head` bytes of the input, or all of a shorter one, for a
  // look at how it starts; reads them on the first call. A failure of
  // reading is thrown.
  std::pair<const char*, std::size_t> Head();
  // The next block, from the head on, once the output of the block before
  // it has been put. A failure of reading is thrown once everything put
  // before has been written, unless a failure of writing comes first.
  TBlock Next();
  // Hands the first m bytes of the output of the block from Next() to the
  // writer; the sink is not called for none (and for the last block of an
  // input that fits in one, not before Drain() or Finish()). Throws a
  // failure of writing an earlier block.
  void Put(std::size_t m);
  // Waits until everything put has been written; throws a failure of
  // writing.
  void Drain();
  // Drains, then writes the last n bytes of output (the sink is not called
  // for none). Input that fits in one block has its output written here,
  // with these bytes, in one write.
  void Finish(const char* data, std::size_t n);

 private:
  struct TSlot {
    std::unique_ptr<char[]> out;
    std::size_t m = 0;  // the bytes put
  };

  std::size_t Fill(std::size_t n);
  void StartWriter();
  void WriteBehind();
  // The output of block k, in slot k % slots while written behind.
  TSlot& SlotOf(std::size_t block) { return slots_[behind_ ? block % slots_.size() : 0]; }

  TRead read_;
  TWrite write_;
  std::size_t block_, room_, headSize_;
  std::unique_ptr<char[]> in_;
  std::size_t have_ = 0, at_ = 0;  // bytes in in_, and those handed out
  bool headRead_ = false;
  bool ended_ = false;       // all of the input is in in_
  std::size_t pending_ = 0;  // output of the last block in slot 0, not written yet
  std::vector<TSlot> slots_;

  bool behind_ = false;  // the writer thread runs
  std::mutex mutex_;
  std::condition_variable wakeWriter_, wakeCaller_;
  std::size_t taken_ = 0, put_ = 0, written_ = 0;  // blocks, counted from the first
  bool stop_ = false;
  std::exception_ptr writeFailure_;
  std::thread writer_;
};
