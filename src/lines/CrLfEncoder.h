// Splitting followed by joining, done as a stream: the bytes that come out
// are exactly those of TStringList::SetText() then Text() on the whole
// input (the tests' reference model), for any way the input is cut into
// blocks.
#pragma once

#include <cstddef>

#include "lines/CrLfScan.h"

class TCrLfEncoder {
 public:
  // The ways to scan the input (scan::TKind).
  using TScan = scan::TKind;

  // Whether this build and this processor run the scan.
  static bool Runs(TScan scan);
  // The widest scan that runs here, found once.
  static TScan Fastest();

  TCrLfEncoder() : TCrLfEncoder(Fastest()) {}
  // A scan that does not run here is replaced by Fastest().
  explicit TCrLfEncoder(TScan scan) : scan_(scan::ScansOf(scan).scan) {}

  // Room that Encode() may need for n input bytes. Encode() may write
  // anywhere in that room; only the bytes up to the count it returns count.
  static constexpr std::size_t MaxOutput(std::size_t n) { return 2 * n; }

  // Converts the next n input bytes into out and returns the number of bytes
  // written. A CR at the end of a block is already written as CR LF; an LF
  // that opens the next block is then taken as its second half. At a NUL
  // byte it stops: SawNul() turns true and nothing from the NUL on is taken.
  std::size_t Encode(const char* in, std::size_t n, char* out);

  // Ends the input: writes CR LF (returns 2) when the last line had no
  // break, otherwise nothing. The empty input gives nothing.
  std::size_t Finish(char* out);

  // Whether the output differs from the input so far (a lone CR, a lone LF
  // or, after Finish(), a missing last break).
  bool Changed() const { return changed_; }
  bool SawNul() const { return sawNul_; }

 private:
  scan::TScanFn scan_;
  bool afterCr_ = false;  // the last byte taken was CR
  bool atBreak_ = true;   // the last byte taken was CR or LF, or none yet
  bool empty_ = true;
  bool changed_ = false;
  bool sawNul_ = false;
};
