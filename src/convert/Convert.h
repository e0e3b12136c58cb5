// The conversion command: a file's every line break becomes CR LF.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "files/Files.h"
#include "lines/BreakCounter.h"

// The bytes read so far from the files (or standard input) of the work,
// for a display of its progress. Conversions on several threads may add to
// one. Only the first read of each byte is counted.
using TReadCount = std::atomic<std::uint64_t>;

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

enum class TConverted { kConverted, kUnchanged };

// As ConvertFile, but a file whose bytes would stay as they are is left
// alone: not written at all, so that its modification time and inode stay
// (also when it is read-only). The conversion's own result decides, as the
// file is read: nothing is written before the first byte that changes,
// and then the part before it is read once more from the file. A name in
// a walked folder is opened relative to it. `keepDate`: a converted file
// keeps its modification time. Raises as ConvertFile. With `later`, a
// converted file's new content is not committed: its replacement, ready
// for a commit with others (files::TCommitGroup), is left there, and the
// file stays as it was until that commit.
TConverted ConvertChangedFile(const files::TPlace& file, bool keepDate, TReadCount* read = nullptr,
                              files::TPendingReplacement* later = nullptr);

// Whether ConvertFile would change the file's bytes (also: complete an
// interrupted conversion). Changes nothing, and holds nothing but the file
// while it reads it (files::TSourceFile::kLook: another program may have
// it open for writing or locked). Raises EFOpenError, EReadError (also
// when the file changed its size while it was read), EOutOfMemory,
// ENulByteError, EOddUtf16Error or EJournalError.
bool FileNeedsConversion(const files::TPlace& file, TReadCount* read = nullptr);

// What a file holds, read once and changed in nothing.
struct TFileBreaks {
  TTextKind kind = TTextKind::Bytes;  // as a conversion takes it
  bool utf8Mark = false;              // a byte text that starts with EF BB BF
  TBreakCounts counts;
};

// Counts the line breaks of a file (UTF-16 in its units) as a conversion
// would read it, as FileNeedsConversion reads it. Raises EFOpenError,
// EReadError (also when the file changed its size while it was read) or
// EOutOfMemory.
TFileBreaks CountFileBreaks(const files::TPlace& file, TReadCount* read = nullptr);

// Converts the file `fileName` into the file `outName` (files::TOutputFile:
// a temporary file beside it, flushed and put in place); the source is
// only read, after a conversion of it that a kill cut short has been
// completed (`completed` tells). kConverted when the output differs from
// the source. `keepDate`: the output gets the source's modification time.
// Raises EFOpenError (the source), EFCreateError (the output), and as
// ConvertFile.
TConverted ConvertFileTo(const std::string& fileName, const std::string& outName, bool keepDate,
                         bool& completed, TReadCount* read = nullptr);

// Converts standard input to standard output, in constant memory. A NUL
// byte or an odd UTF-16 length stops it with the error naming "-"; what
// came before has been written.
void ConvertStandardStreams(TReadCount* read = nullptr);
