/*
 * Builds, stores and checks the journal record that lets an interrupted copy in place be resumed,
 * and does the copy itself. The journal file holds the new content followed by the record: a fixed
 * header, the file's name, one hash per page-sized part of the old content, then a footer.
 * HashContents fills a record before the copy, and EncodeRecord turns it into bytes. ReadJournal
 * and DecodeRecord bring it back, and ReadsAsInterruptedCopy decides whether the file may be
 * copied over again with CopyContent.
 */
#include "files/Journal.h"

#include <algorithm>
#include <cstring>

#include "rtl/SysUtils.h"

namespace files {
namespace {

// The multiplier used at every mixing step of Hash.
constexpr std::uint64_t kMix = 0x9E3779B97F4A7C15u;
constexpr char kMark[8] = {'B', 'r', 'a', 'n', 't', 'e', 'l', 'J'};
// DecodeRecord refuses records with another version or another page unit, because the old hashes
// would then be cut elsewhere.
constexpr std::uint32_t kVersion = 1;

// A 64-bit hash over whole words; not for adversaries, for telling apart
// contents that a crash or a later edit may have left.
std::uint64_t Hash(const char* p, std::size_t n, std::uint64_t h = 0) {
  // Seeding with the length makes contents of different lengths part from the first step; a
  // caller's h chains one block's hash into the next.
  h ^= (n + 1) * kMix;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * kMix;
    h ^= h >> 31;
  }
  // The 0 to 7 leftover bytes, with their count in the top byte so that trailing zero bytes still
  // change the hash.
  std::uint64_t w = 0;
  std::memcpy(&w, p, n);
  h = (h ^ w ^ (static_cast<std::uint64_t>(n) << 56)) * kMix;
  return h ^ (h >> 29);
}

// The parts of [0, max(old, new)) that a copy treats alike: pages, cut also
// at both sizes, so that each part lies wholly below both sizes, or between
// them.
template <typename F>
void ForEachPart(std::uint64_t from, std::uint64_t to, std::uint64_t oldSize, std::uint64_t newSize,
                 F&& f) {
  // Example: old 5000, new 10000, from 0 to 5000 gives [0,4096) and [4096,5000), cut at the lower
  // size.
  const std::uint64_t low = std::min(oldSize, newSize);
  for (std::uint64_t a = from; a < to;) {
    std::uint64_t b = (a / kJournalPage + 1) * kJournalPage;
    if (a < low) b = std::min(b, low);
    b = std::min(b, to);
    f(a, b);
    a = b;
  }
}

// Used to check a decoded record: one old hash for each part below oldSize.
std::uint64_t PartsBelow(std::uint64_t end, std::uint64_t oldSize, std::uint64_t newSize) {
  std::uint64_t n = 0;
  ForEachPart(0, end, oldSize, newSize, [&](std::uint64_t, std::uint64_t) { ++n; });
  return n;
}

// Visits [from, to) in blocks that start at multiples of kCopyBlock.
template <typename F>
void ForEachBlock(std::uint64_t from, std::uint64_t to, F&& f) {
  // Example: from 5000 to 2100000 gives [5000,1048576), [1048576,2097152), [2097152,2100000).
  for (std::uint64_t a = from; a < to;) {
    const std::uint64_t b = std::min(to, (a / kCopyBlock + 1) * kCopyBlock);
    f(a, b);
    a = b;
  }
}

void Read(const TReadAt& read, std::uint64_t at, char* p, std::size_t n) {
  if (n > 0 && !read(at, p, n)) throw EReadError();
}

// Little-endian, the low byte first, whatever the machine's order; Get reads it back.
void Put(std::string& out, std::uint64_t v, int bytes = 8) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::uint64_t Get(const char* p, int bytes = 8) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return v;
}

// Each block's hash seeds the next, so one value covers the whole content without holding it in
// memory.
std::uint64_t ChainHash(const TReadAt& read, std::uint64_t size, std::vector<char>& block) {
  std::uint64_t h = 0;
  ForEachBlock(0, size, [&](std::uint64_t a, std::uint64_t b) {
    Read(read, a, block.data(), b - a);
    h = Hash(block.data(), b - a, h);
  });
  return h;
}

}  // namespace

void HashContents(TJournalRecord& record, const TReadAt& file, const TReadAt& content) {
  std::vector<char> block(kCopyBlock);
  record.oldHashes.clear();
  // kCopyBlock is a multiple of kJournalPage, so cutting each block into parts gives the same
  // parts as cutting the whole range, in the order PartsBelow counts them.
  ForEachBlock(0, record.oldSize, [&](std::uint64_t a, std::uint64_t b) {
    Read(file, a, block.data(), b - a);
    ForEachPart(a, b, record.oldSize, record.newSize, [&](std::uint64_t s, std::uint64_t e) {
      record.oldHashes.push_back(Hash(block.data() + (s - a), e - s));
    });
  });
  record.newHash = ChainHash(content, record.newSize, block);
}

std::string EncodeRecord(const TJournalRecord& r) {
  // Layout: mark, version (4 bytes), page (4 bytes), seven 8-byte values, name, old hashes, and
  // then the footer (length, hash of everything before it, mark).
  std::string out(kMark, sizeof kMark);
  Put(out, kVersion, 4);
  Put(out, kJournalPage, 4);
  for (std::uint64_t v :
       {r.volume, r.fileId, r.oldSize, r.newSize, r.newHash,
        static_cast<std::uint64_t>(r.name.size()), static_cast<std::uint64_t>(r.oldHashes.size())})
    Put(out, v);
  out += r.name;
  for (std::uint64_t h : r.oldHashes) Put(out, h);
  const std::uint64_t length = out.size();
  Put(out, length);
  Put(out, Hash(out.data(), length));
  out.append(kMark, sizeof kMark);
  return out;
}

std::uint64_t RecordLength(const char* footer) {
  if (std::memcmp(footer + 16, kMark, sizeof kMark) != 0) return 0;
  return Get(footer);
}

bool DecodeRecord(const std::string& bytes, TJournalRecord& r) {
  // 72 bytes: the mark, version with page, and seven values; the name starts here.
  constexpr std::size_t kFixed = sizeof kMark + 8 + 7 * 8;
  if (bytes.size() < kFixed + kJournalFooter) return false;
  const char* p = bytes.data();
  const std::size_t length = bytes.size() - kJournalFooter;
  if (Get(p + length) != length || Get(p + length + 8) != Hash(p, length) ||
      std::memcmp(p, kMark, sizeof kMark) != 0 || Get(p + 8, 4) != kVersion ||
      Get(p + 12, 4) != kJournalPage)
    return false;
  r.volume = Get(p + 16);
  r.fileId = Get(p + 24);
  r.oldSize = Get(p + 32);
  r.newSize = Get(p + 40);
  r.newHash = Get(p + 48);
  const std::uint64_t nameLength = Get(p + 56);
  const std::uint64_t hashes = Get(p + 64);
  // The first two bounds keep the sum below from overflowing on damaged counts.
  if (nameLength > length || hashes > length || kFixed + nameLength + 8 * hashes != length ||
      hashes != PartsBelow(r.oldSize, r.oldSize, r.newSize))
    return false;
  r.name.assign(p + kFixed, nameLength);
  r.oldHashes.clear();
  for (std::uint64_t i = 0; i < hashes; ++i)
    r.oldHashes.push_back(Get(p + kFixed + nameLength + 8 * i));
  return true;
}

bool ContentIntact(const TJournalRecord& record, const TReadAt& journal) {
  std::vector<char> block(kCopyBlock);
  return ChainHash(journal, record.newSize, block) == record.newHash;
}

bool ReadJournal(const TReadAt& journal, std::uint64_t size, TJournalRecord& record) {
  char footer[kJournalFooter];
  if (size < kJournalFooter || !journal(size - kJournalFooter, footer, sizeof footer)) return false;
  const std::uint64_t length = RecordLength(footer);
  if (length == 0 || length > size - kJournalFooter) return false;
  std::string bytes(length + kJournalFooter, '\0');
  if (!journal(size - bytes.size(), &bytes[0], bytes.size()) || !DecodeRecord(bytes, record))
    return false;
  // The record must follow exactly newSize bytes, which are the content that ContentIntact hashes.
  return record.newSize == size - bytes.size() && ContentIntact(record, journal);
}

bool ReadsAsInterruptedCopy(const TJournalRecord& r, std::uint64_t size, const TReadAt& file,
                            const TReadAt& journal) {
  const bool between = r.oldSize < size && size < r.newSize;  // grown in part
  if (size != r.oldSize && size != r.newSize && !between) return false;
  const std::uint64_t low = std::min(r.oldSize, r.newSize);
  std::vector<char> mine(kCopyBlock), theirs(kCopyBlock);
  std::size_t index = 0;  // of the next part's old hash
  bool consistent = true;
  ForEachBlock(0, size, [&](std::uint64_t a, std::uint64_t b) {
    if (!consistent) return;
    Read(file, a, mine.data(), b - a);
    // Only the journal's content bytes, none past newSize, which is where its record starts.
    Read(journal, a, theirs.data(), std::min(b, r.newSize) - std::min(a, r.newSize));
    ForEachPart(a, b, r.oldSize, r.newSize, [&](std::uint64_t s, std::uint64_t e) {
      const char* got = mine.data() + (s - a);
      const std::size_t n = e - s;
      // A part is new only where it lies within the new size; parts past it can only be old or
      // zero.
      const bool isNew = e <= r.newSize && std::memcmp(got, theirs.data() + (s - a), n) == 0;
      bool ok = isNew;
      if (e <= r.oldSize) {
        ok = ok || (index < r.oldHashes.size() && Hash(got, n) == r.oldHashes[index]);
        // The index advances for every part below oldSize, whether or not it matched, so it stays
        // aligned with oldHashes.
        ++index;
      }
      if (s >= low && s >= r.oldSize)  // grown: zero bytes until the copy reaches them
        ok = ok || std::all_of(got, got + n, [](char c) { return c == '\0'; });
      consistent = consistent && ok;
    });
  });
  return consistent;
}

void CopyContent(const TJournalRecord& r, const TReadAt& journal, const TWriteAt& file) {
  std::vector<char> block(kCopyBlock);
  const auto copy = [&](std::uint64_t a, std::uint64_t b) {
    Read(journal, a, block.data(), b - a);
    if (!file(a, block.data(), b - a)) throw EWriteError();
  };
  ForEachBlock(0, std::min(r.oldSize, r.newSize), copy);
  // Empty when the file shrinks.
  ForEachBlock(r.oldSize, r.newSize, copy);
}

}  // namespace files
