// Journals made by hand, as a copy in place cut short leaves them: the new
// content, then the record of the file it belongs to.
#pragma once

#include <cstdint>
#include <string>

#include "files/Journal.h"

// Reads from bytes in memory, as from a file of them.
inline files::TReadAt ReaderOfBytes(const std::string& bytes) {
  return [&bytes](std::uint64_t at, char* p, std::size_t n) {
    if (at + n > bytes.size()) return false;
    bytes.copy(p, n, at);
    return true;
  };
}

// The journal of the file `name` (of that identity), which held `before`
// and is to hold `after`.
inline std::string HandMadeJournal(const std::string& name, std::uint64_t volume,
                                   std::uint64_t fileId, const std::string& before,
                                   const std::string& after) {
  files::TJournalRecord record;
  record.name = name;
  record.volume = volume;
  record.fileId = fileId;
  record.oldSize = before.size();
  record.newSize = after.size();
  files::HashContents(record, ReaderOfBytes(before), ReaderOfBytes(after));
  return after + files::EncodeRecord(record);
}
