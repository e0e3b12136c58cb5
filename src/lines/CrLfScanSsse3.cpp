// Built with -mssse3.
#include "lines/CrLfShuffleScan.h"

// The shuffle scan, whose Look is built here over four 16-byte loads.
scan::TScanned scan::ScanSsse3(const char* in, const char* end, char* out) {
  return ScanGaps(in, end, out);
}
