// What crlf does with the files of its command line.
#pragma once

#include "crlf/Options.h"

// Converts (or checks) the names of `options`, walking folders with -r;
// standard input to standard output when there are none. Returns the exit
// status: 0 done, 1 a file failed (or, with --check, would change; with
// --fail-changed, was converted), 2 for a command line that names the
// same file as input and output.
int RunCommand(const TOptions& options);
