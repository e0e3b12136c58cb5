// Built with -mavx2 -mpopcnt -mbmi.
#include "CrLfShuffleScan.h"

scan::TScanned scan::ScanAvx2(const char* in, const char* end, char* out) {
  return ScanGaps(in, end, out);
}
