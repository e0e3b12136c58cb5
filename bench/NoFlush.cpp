// Loaded into crlf with LD_PRELOAD by compare.sh, for a measure only: every
// flush to disk returns at once, having done nothing, so that a run over a
// tree shows what the rest of the work costs beside the flushes. What the
// run then reports converted may be lost to a power cut.
#include <unistd.h>

extern "C" {

int fsync(int) { return 0; }
int fdatasync(int) { return 0; }
int syncfs(int) { return 0; }

}  // extern "C"
