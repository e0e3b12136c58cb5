// The progress of a long run, shown on standard error when it is a
// terminal: after about a second (CRLF_PROGRESS_DELAY sets it), one line, drawn again four times a
// second and cleared at the end: the bytes read (of the total, where it is known), the files done
// (of their number, where it is known) when there are several, the rate, and the time left where
// the total is known. Every other line that the run prints goes through Print(), which clears the
// progress line first; it is drawn again at the next tick, also while a slow reader holds a line
// back on standard output, unless that is a terminal too. The counters may be fed from several
// threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "convert/Convert.h"

class TProgress {
 public:
  using TClock = std::chrono::steady_clock;

  // Shows nothing unless `show`. `bytes`, `files`: the totals, or -1 where
  // they are not known.
  TProgress(bool show, std::int64_t bytes, std::int64_t files);
  // Clears the line.
  ~TProgress();
  TProgress(const TProgress&) = delete;
  TProgress& operator=(const TProgress&) = delete;

  // The bytes read: handed to the conversions.
  TReadCount& Read() { return read_; }
  void FileDone() { files_.fetch_add(1, std::memory_order_relaxed); }

  // A line of the run, on standard output or standard error; false when
  // standard output could not take it. `nul`: a line on standard output
  // ends with a NUL byte instead of a line break.
  bool Print(const std::string& line, bool toStdOut, bool nul = false);

  // The progress line at `elapsed` into the run, for `read` bytes and
  // `files` files done at `rate` bytes a second (negative: not known yet).
  static std::string Line(std::uint64_t read, std::int64_t totalBytes, std::uint64_t files,
                          std::int64_t totalFiles, double rate);

  // The delay before the line first shows, for the value of
  // CRLF_PROGRESS_DELAY (null where it is not set): seconds as a decimal
  // number such as 0 or 2.5, up to a day; anything else gives a second.
  static TClock::duration Delay(const char* text);

 private:
  void Tick();
  void Draw(const std::string& text);  // with mutex_ held
  double Rate(TClock::time_point now);

  TReadCount read_{0};
  std::atomic<std::uint64_t> files_{0};
  const std::int64_t totalBytes_, totalFiles_;
  const TClock::duration delay_;  // before the line first shows
  const TClock::time_point start_ = TClock::now();
  std::deque<std::pair<TClock::time_point, std::uint64_t>> samples_;  // the last few seconds

  const bool outIsTerminal_;  // standard output too: the line waits for what goes there
  std::mutex print_;          // the lines of the run, whole and one at a time, on either stream
  std::mutex mutex_;          // the terminal's line, and what follows
  std::condition_variable wake_;
  bool stop_ = false;
  std::size_t shown_ = 0;  // the length of the line on the terminal; 0: none
  std::thread ticker_;
};
