#include "Convert.h"

#include <memory>
#include <new>
#include <type_traits>

#include "CrLfEncoder.h"
#include "Files.h"
#include "SysUtils.h"
#include "Utf16Encoder.h"

namespace {

constexpr std::size_t kBlock = 1 << 20;

struct TBuffers {
  std::unique_ptr<char[]> in{new char[kBlock]};
  std::unique_ptr<char[]> out{new char[TUtf16Encoder::MaxOutput(kBlock) + 4]};
};

// Fills `buffer` as far as the input goes; less than n only at the end.
template <typename Read>
std::size_t ReadBlock(Read&& read, char* buffer, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const std::size_t r = read(buffer + got, n - got);
    if (r == 0) break;
    got += r;
  }
  return got;
}

// Runs the input, whose first block is already in b.in, through `encoder`;
// `sink` gets each block of output. A NUL byte (in a byte file) or an odd
// length (in a UTF-16 file) raises `refusal`.
template <typename Encoder, typename Read, typename Sink, typename Refuse>
void Pump(Encoder& encoder, std::size_t first, TBuffers& b, Read&& read, Sink&& sink,
          Refuse&& refuse) {
  for (std::size_t n = first; n > 0; n = ReadBlock(read, b.in.get(), kBlock)) {
    const std::size_t m = encoder.Encode(b.in.get(), n, b.out.get());
    if constexpr (std::is_same_v<Encoder, TCrLfEncoder>) {
      if (encoder.SawNul()) {
        sink(b.out.get(), m);
        refuse(false);
      }
    }
    sink(b.out.get(), m);
  }
  const std::size_t tail = encoder.Finish(b.out.get());
  if constexpr (std::is_same_v<Encoder, TUtf16Encoder>) {
    if (encoder.OddLength()) refuse(true);
  }
  sink(b.out.get(), tail);
}

// Converts everything `read` gives to `sink` by the rule its first bytes
// call for; returns whether any byte changed.
template <typename Read, typename Sink, typename Refuse>
bool Run(Read&& read, Sink&& sink, Refuse&& refuse) {
  TBuffers b;
  const std::size_t first = ReadBlock(read, b.in.get(), kBlock);
  const TTextKind kind = DetectTextKind(b.in.get(), first);
  if (kind == TTextKind::Bytes) {
    TCrLfEncoder encoder;
    Pump(encoder, first, b, read, sink, refuse);
    return encoder.Changed();
  }
  TUtf16Encoder encoder(kind == TTextKind::Utf16Be);
  Pump(encoder, first, b, read, sink, refuse);
  return encoder.Changed();
}

// Streams the source file; the read must deliver exactly the size found at
// opening, or nothing is written from it.
template <typename Sink>
bool RunFile(files::TSourceFile& source, Sink&& sink) {
  std::uint64_t total = 0;
  auto read = [&](char* p, std::size_t n) {
    const std::size_t r = source.Read(p, n);
    total += r;
    if (total > source.Size()) throw EReadError();
    return r;
  };
  auto refuse = [&](bool odd) {
    if (odd) throw EOddUtf16Error(source.FileName());
    throw ENulByteError(source.FileName());
  };
  const bool changed = Run(read, sink, refuse);
  if (total != source.Size()) throw EReadError();
  return changed;
}

// Memory that cannot be had anywhere on the way is reported as the
// run-time library's EOutOfMemory.
template <typename F>
auto ReportingMemory(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  }
}

}  // namespace

void ConvertFile(const std::string& fileName) {
  ReportingMemory([&] {
    if (files::CompleteInterruptedReplacement(fileName)) throw ECompletedConversion(fileName);
    files::TSourceFile source(fileName);
    files::TReplacement replacement(source);
    RunFile(source, [&](const char* p, std::size_t n) { replacement.Write(p, n); });
    replacement.Commit();
  });
}

bool FileNeedsConversion(const std::string& fileName) {
  return ReportingMemory([&] {
    if (files::HasInterruptedReplacement(fileName)) return true;
    files::TSourceFile source(fileName);
    return RunFile(source, [](const char*, std::size_t) {});
  });
}

void ConvertStandardStreams() {
  ReportingMemory([] {
    Run(files::ReadStdIn, files::WriteStdOut, [](bool odd) {
      if (odd) throw EOddUtf16Error("-");
      throw ENulByteError("-");
    });
  });
}
