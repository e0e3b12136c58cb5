// The line-break adjustment and the lead-byte set it reads.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

class TStringList;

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

// Rewrites every lone LF, lone CR and CR LF of `text` to CR LF. A lead byte
// and the byte after it pass unchanged as a pair, whatever the second byte
// is; a lead byte as the last byte passes alone. A text that needs no change
// is given back as it came, without a copy.
std::string AdjustLineBreaks(std::string text, const TLeadByteSet& leadBytes);

// Joins `list`, adjusts the joined text and splits it back into `list`.
// With an empty set the list is unchanged; otherwise an empty line follows
// every line that ends on an open lead byte.
void NormaliseLineBreaks(TStringList& list, const TLeadByteSet& leadBytes);
