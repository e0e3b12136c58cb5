// The journal of a copy in place, the same on every system. Where the new
// content cannot replace a file by a rename (several hard links, an owner
// that cannot be given), it is copied over the file; before the first byte
// changes, the complete and flushed new content is renamed to a fixed name
// beside the file, followed by a record of the file it belongs to and of
// what that file held. A kill or a power cut during the copy leaves that
// journal; the next conversion of the file checks that the file still reads
// as the copy cut short somewhere (every part old or new, or zero where it
// was growing), and copies again from the journal. A file that reads
// otherwise has been changed since: both are then left alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace files {

// Reads n bytes at `at`; false when the file gives fewer.
using TReadAt = std::function<bool(std::uint64_t at, char* buffer, std::size_t n)>;
// Writes n bytes at `at`; false when the disk refuses or takes fewer.
using TWriteAt = std::function<bool(std::uint64_t at, const char* data, std::size_t n)>;

// The block of every copy in place; blocks start at its multiples, so that
// a copy cut short between two writes leaves whole pages old or new.
constexpr std::size_t kCopyBlock = 1 << 20;
// The unit of the old content's hashes: a page of the system's cache.
constexpr std::size_t kJournalPage = 4096;
// The journal's last bytes: the record's length, its hash and a mark.
constexpr std::size_t kJournalFooter = 24;

struct TJournalRecord {
  std::string name;  // the file's own name in its folder
  // The file's identity: on Windows the volume's serial number (the file
  // system's own) and the file's index in it; on POSIX the inode number
  // alone (volume 0): the journal lies on the file's device, whatever
  // number the system gives that device the next time.
  std::uint64_t volume = 0;
  std::uint64_t fileId = 0;
  std::uint64_t oldSize = 0;
  std::uint64_t newSize = 0;
  std::uint64_t newHash = 0;             // of the new content
  std::vector<std::uint64_t> oldHashes;  // of each part of the old content
};

// Fills in the hashes from the file, still old, and the new content.
// EReadError when either gives fewer bytes.
void HashContents(TJournalRecord& record, const TReadAt& file, const TReadAt& content);

// What follows the new content in the journal, footer included.
std::string EncodeRecord(const TJournalRecord& record);
// The length of the record before a footer; 0 for bytes that are none.
std::uint64_t RecordLength(const char* footer);
// From the record and its footer; false for damaged bytes.
bool DecodeRecord(const std::string& bytes, TJournalRecord& record);

// Whether the journal's new content is whole (its hash matches).
// EReadError when the journal gives fewer bytes.
bool ContentIntact(const TJournalRecord& record, const TReadAt& journal);

// The record of a journal of `size` bytes, decoded; false when the journal
// is damaged (no whole record, or the content before it not whole).
// EReadError when the journal gives fewer bytes than it has.
bool ReadJournal(const TReadAt& journal, std::uint64_t size, TJournalRecord& record);

// Whether the file, of `size` bytes, reads as a copy of the journal cut
// short at any point, also with writes lost that were not flushed: every
// part old or new, and where the file grows, any size between the two
// that a growth in several steps may leave, the grown part zero bytes
// where the copy has not reached it. EReadError when either gives fewer
// bytes.
bool ReadsAsInterruptedCopy(const TJournalRecord& record, std::uint64_t size, const TReadAt& file,
                            const TReadAt& journal);

// Copies the new content over the file, which holds at least
// min(oldSize, newSize) bytes: first the part within the old size, then the
// part past it, so that a file growing keeps its zero bytes until the last
// block (another name of the file reads it as no text meanwhile). The file
// keeps its size; shrinking it is the caller's. EReadError, EWriteError.
void CopyContent(const TJournalRecord& record, const TReadAt& journal, const TWriteAt& file);

}  // namespace files
