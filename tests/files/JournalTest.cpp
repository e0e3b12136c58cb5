// The journal's check of a file against a copy cut short, on contents of
// several blocks: whatever a kill or a power cut leaves passes, an edit
// made since does not.
#include <gtest/gtest.h>

#include <string>

#include "files/HandJournal.h"
#include "files/Journal.h"

namespace {

using files::kCopyBlock;
using files::kJournalPage;

class Journal : public testing::Test {
 protected:
  void SetUp() override {
    for (std::size_t i = 0; old_.size() < 3 * kCopyBlock + 1000; ++i)
      old_ += "line " + std::to_string(i) + "\n";
    for (char c : old_) {
      if (c == '\n') new_ += '\r';
      new_ += c;
    }
    record_.oldSize = old_.size();
    record_.newSize = new_.size();
    files::HashContents(record_, ReaderOfBytes(old_), ReaderOfBytes(new_));
  }

  // The file after the first `blocks` blocks of the part within the old
  // size are copied, grown to the new size with zero bytes.
  std::string CutAfter(std::size_t blocks) const {
    std::string file = old_ + std::string(new_.size() - old_.size(), '\0');
    file.replace(0, blocks * kCopyBlock, new_, 0, blocks * kCopyBlock);
    return file.substr(0, new_.size());
  }

  bool Passes(const std::string& file) const {
    return files::ReadsAsInterruptedCopy(record_, file.size(), ReaderOfBytes(file),
                                         ReaderOfBytes(new_));
  }

  std::string old_, new_;
  files::TJournalRecord record_;
};

TEST_F(Journal, AcceptsTheFileCutShortAtAnyBlockAndWithPagesLost) {
  EXPECT_TRUE(Passes(old_)) << "not grown yet";
  EXPECT_TRUE(Passes(new_)) << "done, not yet flushed";
  for (std::size_t blocks = 0; blocks <= 3; ++blocks)
    EXPECT_TRUE(Passes(CutAfter(blocks))) << blocks;
  std::string lost = CutAfter(3);
  lost.replace(kCopyBlock + 5 * kJournalPage, kJournalPage, old_, kCopyBlock + 5 * kJournalPage,
               kJournalPage);  // a page that never reached the disk
  EXPECT_TRUE(Passes(lost));
  // A growth in several steps cut short: any size between the two, the
  // grown part zero bytes so far.
  for (std::size_t grown : {std::size_t{1}, kJournalPage, new_.size() - old_.size() - 1})
    EXPECT_TRUE(Passes(old_ + std::string(grown, '\0'))) << grown;
  std::string tail = new_;  // a page of the grown part that never reached the disk
  const std::size_t page = (old_.size() / kJournalPage + 2) * kJournalPage;
  tail.replace(page, kJournalPage, kJournalPage, '\0');
  EXPECT_TRUE(Passes(tail));
}

TEST_F(Journal, RefusesAnEditOrAnotherSize) {
  std::string edited = CutAfter(1);
  edited[2 * kCopyBlock + 7] ^= 0x20;
  EXPECT_FALSE(Passes(edited));
  std::string torn = CutAfter(3);
  torn.replace(kJournalPage + 100, 10, old_, kJournalPage + 100, 10);  // half a page old
  EXPECT_FALSE(Passes(torn));
  EXPECT_FALSE(Passes(CutAfter(2) + "appended\n"));
  EXPECT_FALSE(Passes(old_ + "appended\n")) << "a size between, with bytes of another program";
  EXPECT_FALSE(Passes(old_.substr(0, old_.size() - 1)));
}

TEST_F(Journal, TheRecordSurvivesOnlyWhole) {
  record_.name = "f.txt";
  record_.fileId = 42;
  const std::string bytes = files::EncodeRecord(record_);
  ASSERT_EQ(files::RecordLength(bytes.data() + bytes.size() - files::kJournalFooter),
            bytes.size() - files::kJournalFooter);
  files::TJournalRecord back;
  ASSERT_TRUE(files::DecodeRecord(bytes, back));
  EXPECT_EQ(back.name, "f.txt");
  EXPECT_EQ(back.fileId, 42u);
  EXPECT_EQ(back.oldHashes, record_.oldHashes);
  for (std::size_t at : {std::size_t{0}, std::size_t{20}, bytes.size() / 2}) {
    std::string damaged = bytes;
    damaged[at] ^= 1;
    EXPECT_FALSE(files::DecodeRecord(damaged, back)) << at;
  }
  EXPECT_TRUE(files::ContentIntact(record_, ReaderOfBytes(new_)));
  std::string other = new_;
  other[kCopyBlock + 3] ^= 1;
  EXPECT_FALSE(files::ContentIntact(record_, ReaderOfBytes(other)));
}

}  // namespace
