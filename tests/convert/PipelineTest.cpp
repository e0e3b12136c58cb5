// The pipeline of a conversion: writing behind on a thread of its own must
// look exactly like reading, converting and writing in turn, in the bytes,
// in their order, and in which failure is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "convert/Convert.h"
#include "convert/Pipeline.h"
#include "rtl/SysUtils.h"
#include "support/TestFiles.h"

namespace {

constexpr std::size_t kBlock = 1000;

// An input of `size` bytes, read in pieces of random length; the read of
// byte `failAt` (if any) raises EReadError. Writes go to `written`, the
// write of block `failWrite` (counted from 0) raises EWriteError; when a
// read is to fail too, that write first waits until it has, so that the
// read fails first in time.
struct TFakeStreams {
  std::string input;
  std::size_t at = 0;
  std::size_t failAt = std::string::npos;
  std::size_t failWrite = std::string::npos;
  std::string written;
  std::atomic<std::size_t> reads{0}, writes{0};
  std::atomic<bool> readElsewhere{false}, writtenElsewhere{false}, readFailed{false};
  std::thread::id caller = std::this_thread::get_id();
  std::mt19937 rng{3};

  explicit TFakeStreams(std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) input += static_cast<char>('a' + i * 7 % 26);
  }

  TPipeline Pipeline(int slots = 4, std::size_t head = kBlock) {
    return TPipeline(
        [this](char* p, std::size_t n) -> std::size_t {
          if (std::this_thread::get_id() != caller) readElsewhere = true;
          ++reads;
          n = std::min<std::size_t>(n, 1 + rng() % 700);
          n = std::min(n, input.size() - at);
          if (failAt >= at && failAt < at + n) {
            readFailed = true;
            throw EReadError();
          }
          input.copy(p, n, at);
          at += n;
          return n;
        },
        [this](const char* p, std::size_t n) {
          if (std::this_thread::get_id() != caller) writtenElsewhere = true;
          if (writes++ == failWrite) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (failAt != std::string::npos && !readFailed &&
                   std::chrono::steady_clock::now() < deadline)
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Time for the caller to meet the read failure.
            if (failAt != std::string::npos)
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
            throw EWriteError();
          }
          written.append(p, n);
        },
        kBlock, 2 * kBlock, head, slots);
  }
};

// Converts as the command does, every byte to upper case, and ends with
// one byte of its own.
std::string Upper(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
  return out;
}

void Pump(TPipeline& pipe) {
  for (TPipeline::TBlock b = pipe.Next(); b.n > 0; b = pipe.Next()) {
    ASSERT_LE(b.n, kBlock);
    for (std::size_t i = 0; i < b.n; ++i) b.out[i] = static_cast<char>(b.in[i] - 'a' + 'A');
    pipe.Put(b.n);
  }
  pipe.Finish(".", 1);
}

TEST(Pipeline, PassesEveryByteInOrderForAnyLength) {
  for (int slots : {2, 4}) {
    for (std::size_t head : {kBlock, 3 * kBlock}) {
      for (std::size_t size : {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1,
                               5 * kBlock + 3, 40 * kBlock}) {
        TFakeStreams streams(size);
        {
          TPipeline pipe = streams.Pipeline(slots, head);
          const auto [start, n] = pipe.Head();
          EXPECT_TRUE(std::string(start, n) == streams.input.substr(0, head)) << size << " bytes";
          Pump(pipe);
        }
        EXPECT_TRUE(streams.written == Upper(streams.input) + ".") << size << " bytes";
        // Reading stays on the caller's thread; so does writing for input
        // shorter than a block.
        EXPECT_FALSE(streams.readElsewhere);
        if (size != kBlock) {
          EXPECT_EQ(streams.writtenElsewhere, size > kBlock) << size << " bytes";
        }
        // A short input goes out with its tail in one write, as a small
        // file's content is best written.
        if (size < kBlock) {
          EXPECT_EQ(streams.writes, 1u) << size << " bytes";
        }
      }
    }
  }
}

// A failure of reading block k shows only once blocks 0 to k - 1 have all
// been written, as in turn; a write that fails before it wins.
TEST(Pipeline, ReportsTheFailureThatComesFirstInTurn) {
  struct TCase {
    std::size_t failAt;     // the byte whose read fails
    std::size_t failWrite;  // the write that fails
    bool writeFirst;
    std::size_t size = 20 * kBlock;
  };
  const TCase cases[] = {
      {500, std::string::npos, false},     // in the first block
      {kBlock, std::string::npos, false},  // the first byte of the second
      {7 * kBlock + 3, std::string::npos, false},
      {std::string::npos, 0, true},  // the first write
      {std::string::npos, 6, true},
      {std::string::npos, 0, true, kBlock / 2},  // the one write of a short input
      // Both: the write fails first in turn, the read first in time.
      {5 * kBlock + 3, 2, true},
  };
  for (const TCase& c : cases) {
    TFakeStreams streams(c.size);
    streams.failAt = c.failAt;
    streams.failWrite = c.failWrite;
    std::string writtenAtFailure;
    bool readFailed = false, writeFailed = false;
    {
      TPipeline pipe = streams.Pipeline();
      try {
        Pump(pipe);
      } catch (const EReadError&) {
        readFailed = true;
        writtenAtFailure = streams.written;
      } catch (const EWriteError&) {
        writeFailed = true;
      }
    }
    ASSERT_EQ(writeFailed, c.writeFirst) << c.failAt << " " << c.failWrite;
    ASSERT_EQ(readFailed, !c.writeFirst) << c.failAt << " " << c.failWrite;
    if (readFailed) {
      const std::size_t whole = c.failAt / kBlock * kBlock;  // the blocks before the failing one
      EXPECT_TRUE(writtenAtFailure == Upper(streams.input.substr(0, whole))) << c.failAt;
      EXPECT_TRUE(streams.written == writtenAtFailure) << "nothing written afterwards";
    } else {
      EXPECT_EQ(streams.writes, c.failWrite + 1) << "nothing written after the failure";
      EXPECT_TRUE(streams.written == Upper(streams.input.substr(0, c.failWrite * kBlock)));
      // Reading stops too, a few blocks ahead at most.
      EXPECT_LE(streams.at, (c.failWrite + 5) * kBlock);
    }
  }
}

// A caller that stops early (a NUL byte, say) after Drain() has all it put
// written; one that just goes leaves the rest unwritten, without waiting.
TEST(Pipeline, StopsWhenTheCallerStops) {
  for (bool drain : {true, false}) {
    TFakeStreams streams(200 * kBlock);
    {
      TPipeline pipe = streams.Pipeline();
      for (int i = 0; i < 3; ++i) {
        const TPipeline::TBlock b = pipe.Next();
        ASSERT_EQ(b.n, kBlock);
        std::copy(b.in, b.in + b.n, b.out);
        pipe.Put(b.n);
      }
      if (drain) {
        pipe.Drain();
        EXPECT_TRUE(streams.written == streams.input.substr(0, 3 * kBlock));
      }
    }
    EXPECT_EQ(streams.at, 3 * kBlock);
    EXPECT_LE(streams.written.size(), 3 * kBlock);
  }
}

// The kind of text is told from the first MiB, whatever the block size: a
// UTF-16 file whose first ASCII unit (a unit with a zero high byte) comes
// after the first blocks but within that MiB is UTF-16; one whose first
// comes later is no text (its zero low bytes are NUL bytes).
TEST(ConvertHead, TellsUtf16FromTheFirstMiB) {
  for (const bool within : {true, false}) {
    std::string units = "\xFF\xFE";
    while (units.size() < (within ? (1 << 20) - 2 : (1 << 20) + 2))
      units += std::string("\0\x4E", 2);
    units += std::string("a\0\n\0", 4);
    TTempDir dir;
    const std::string name = dir.Path("cjk.txt");
    WriteBytes(name, units);
    if (within) {
      ConvertFile(name);
      EXPECT_TRUE(ReadBytes(name) ==
                  units.substr(0, units.size() - 2) + std::string("\r\0\n\0", 4));
    } else {
      EXPECT_THROW(ConvertFile(name), ENulByteError);
      EXPECT_TRUE(ReadBytes(name) == units);
    }
  }
}

}  // namespace
