// The lead bytes of the system's code page.
#pragma once

#include <bitset>
#include <cstdint>

// Byte values that start a double-byte character in the ANSI code page.
// Empty unless the system has double-byte character support.
class TLeadByteSet {
 public:
  bool Contains(unsigned char b) const { return bits_[b]; }
  bool Empty() const { return bits_.none(); }

  // Adds every value from lo to hi, both included; nothing when hi < lo.
  void AddRange(unsigned char lo, unsigned char hi);

  // Adds the ranges of a code page's lead-byte table: at most six (lo, hi)
  // pairs, ended early by the first pair of two zeros.
  void AddRanges(const unsigned char (&pairs)[12]);

 private:
  std::bitset<256> bits_;
};

// The process-wide set. It is filled at start-up and only ever gains
// members while the program runs.
TLeadByteSet& SystemLeadBytes();
