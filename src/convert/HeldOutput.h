// The output of a conversion that writes nothing while no byte has changed,
// so that a file needing no change is left alone after one reading.
//
// Until the encoder reports a change its output equals its input, but for
// the last few bytes: the LF of a CR at the end of a block is written ahead
// of the input's own, and a UTF-16 encoder holds an odd byte back. Those
// last bytes are kept here. At the first change the input before them is
// read again (from the file) and written, then the kept bytes; the output
// goes on from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class THeldOutput {
 public:
  // The output runs ahead of the input by an LF at most (two bytes in
  // UTF-16), and behind it by a byte held; a few bytes more are kept.
  static constexpr std::size_t kKept = 8;

  bool Started() const { return started_; }

  // The output of a block while nothing has changed: only its end is kept.
  void Hold(const char* out, std::size_t m) {
    length_ += m;
    const std::size_t take = m < kKept ? m : kKept;
    const std::size_t stay = keptN_ + take > kKept ? kKept - take : keptN_;
    std::memmove(kept_, kept_ + keptN_ - stay, stay);
    for (std::size_t i = 0; i < take; ++i) kept_[stay + i] = out[m - take + i];
    keptN_ = stay + take;
  }

  // At the first change: `copyInput(n)` writes the first n bytes of the
  // input again, `write(p, n)` the kept bytes. Then the output goes on.
  template <typename CopyInput, typename Write>
  void Start(CopyInput&& copyInput, Write&& write) {
    started_ = true;
    copyInput(length_ - keptN_);
    write(kept_, keptN_);
  }

 private:
  bool started_ = false;
  std::uint64_t length_ = 0;  // the output held so far
  char kept_[kKept] = {};     // its last bytes
  std::size_t keptN_ = 0;
};
