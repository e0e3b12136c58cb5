// File names in the lines that crlf prints. Written to a file or a pipe, a
// name goes out byte for byte. On a terminal, a name that holds what the
// terminal would act on or show wrong (a control character: C0, DEL, or C1
// written as UTF-8; a byte that is not part of valid UTF-8) is shown quoted
// as a shell reads it back, in the manner of GNU ls on a terminal:
// 'x'$'\033''[31mRED.txt'; so is a name that begins with ' or $, which
// could pass for a quoted one. Other names, spaces and quotes inside
// included, are shown as they are. Names are UTF-8 on every system (on
// Windows a lone surrogate of a UTF-16 name is kept as its three bytes,
// which are no valid UTF-8, and so is shown quoted).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rtl/SysUtils.h"

// Whether `name` holds a character that a terminal would act on or a byte
// that is not valid UTF-8, or begins as a quoted name does.
bool NeedsQuoting(std::string_view name);

// `name` quoted for a shell: runs of plain characters in '...' (with ' as
// '\''), runs of the others in $'...' (\a \b \t \n \v \f \r by name, the
// rest as three octal digits per byte).
std::string ShellQuoted(std::string_view name);

// A name as a line on standard output, or on standard error, shows it:
// quoted when it needs it and the stream is a terminal.
std::string ForStdOut(const std::string& name);
std::string ForStdErr(const std::string& name);

// A message with the names it holds (Exception::Names()) as ForStdErr shows
// them.
std::string WithShownNames(const std::string& message, const std::vector<Exception::TName>& names);
