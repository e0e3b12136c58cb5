/*
 * Fills a 256-bit lead-byte set from ranges, and keeps the process's one set in a function-local
 * static.
 */
#include "rtl/LeadBytes.h"

void TLeadByteSet::AddRange(unsigned char lo, unsigned char hi) {
  for (unsigned v = lo; v <= hi; ++v) bits_.set(v);
}

void TLeadByteSet::AddRanges(const unsigned char (&pairs)[12]) {
  for (int i = 0; i < 12; i += 2) {
    if (pairs[i] == 0 && pairs[i + 1] == 0) break;
    AddRange(pairs[i], pairs[i + 1]);
  }
}

TLeadByteSet& SystemLeadBytes() {
  static TLeadByteSet set;
  return set;
}
