// Windows files opened for a look: as for a conversion, with its share
// modes; the journal is looked for as for any file.
#include "files/Files.h"

namespace files {

TSourceFile::TSourceFile(const TPlace& place, TLook) : TSourceFile(place) {}

bool HasInterruptedReplacement(const TSourceFile& looked) {
  return HasInterruptedReplacement(looked.Place());
}

}  // namespace files
