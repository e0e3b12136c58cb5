// The conversion command: a file's every line break becomes CR LF.
#pragma once

#include <string>

// Rewrites the named file so that every line ends with CR LF: CR LF, a lone
// CR and a lone LF each become CR LF, and CR LF follows a last line without
// a break. No other byte changes and no line is added or dropped; an empty
// file stays empty; a file that needs no change is rewritten all the same.
// A file that starts with a UTF-16 byte-order mark is treated the same way
// in 16-bit code units of its byte order. Raises EFOpenError,
// EFCreateError, EReadError, EWriteError, EOutOfMemory, ENulByteError (a
// NUL byte outside UTF-16) or EOddUtf16Error; the file is then as it was.
// A conversion of the file that a kill or a power cut cut short while it
// copied the new content in place is completed instead, and said with
// ECompletedConversion (the file is converted then); EJournalError when
// that cannot be done (the file changed since; both are left alone).
void ConvertFile(const std::string& fileName);

// Whether ConvertFile would change the file's bytes (also: complete an
// interrupted conversion). Changes nothing. Raises EFOpenError,
// EReadError, EOutOfMemory, ENulByteError, EOddUtf16Error or
// EJournalError.
bool FileNeedsConversion(const std::string& fileName);

// Converts standard input to standard output, in constant memory. A NUL
// byte or an odd UTF-16 length stops it with the error naming "-"; what
// came before has been written.
void ConvertStandardStreams();
