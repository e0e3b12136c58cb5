#include "Convert.h"

#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "CrLfEncoder.h"
#include "Files.h"
#include "HeldOutput.h"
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

// What becomes of the output while nothing has changed: without a held
// output it is written as it comes; with one, nothing is written until a
// change, and then `start` writes what came before.
struct THold {
  THeldOutput* held = nullptr;
  std::function<void(THeldOutput&)> start;

  // Whether output goes to the sink as it comes.
  bool Passes() const { return held == nullptr || held->Started(); }
  // Whether `sink` may take the output now that the encoder says `changed`.
  bool Writes(bool changed, const char* out, std::size_t m) {
    if (held == nullptr || held->Started()) return true;
    if (!changed) {
      held->Hold(out, m);
      return false;
    }
    start(*held);
    return true;
  }
};

// Runs the input, whose first block is already in b.in, through `encoder`;
// `sink` gets each block of output. A NUL byte (in a byte file) or an odd
// length (in a UTF-16 file) raises `refusal`.
template <typename Encoder, typename Read, typename Sink, typename Refuse>
void Pump(Encoder& encoder, std::size_t first, TBuffers& b, Read&& read, Sink&& sink,
          Refuse&& refuse, THold& hold) {
  for (std::size_t n = first; n > 0; n = ReadBlock(read, b.in.get(), kBlock)) {
    const std::size_t m = encoder.Encode(b.in.get(), n, b.out.get());
    if constexpr (std::is_same_v<Encoder, TCrLfEncoder>) {
      if (encoder.SawNul()) {
        if (hold.Passes()) sink(b.out.get(), m);
        refuse(false);
      }
    }
    if (hold.Writes(encoder.Changed(), b.out.get(), m)) sink(b.out.get(), m);
  }
  const std::size_t tail = encoder.Finish(b.out.get());
  if constexpr (std::is_same_v<Encoder, TUtf16Encoder>) {
    if (encoder.OddLength()) refuse(true);
  }
  if (hold.Writes(encoder.Changed(), b.out.get(), tail)) sink(b.out.get(), tail);
}

// Converts everything `read` gives to `sink` by the rule its first bytes
// call for; returns whether any byte changed.
template <typename Read, typename Sink, typename Refuse>
bool Run(Read&& read, Sink&& sink, Refuse&& refuse, THold hold = {}) {
  TBuffers b;
  const std::size_t first = ReadBlock(read, b.in.get(), kBlock);
  const TTextKind kind = DetectTextKind(b.in.get(), first);
  if (kind == TTextKind::Bytes) {
    TCrLfEncoder encoder;
    Pump(encoder, first, b, read, sink, refuse, hold);
    return encoder.Changed();
  }
  TUtf16Encoder encoder(kind == TTextKind::Utf16Be);
  Pump(encoder, first, b, read, sink, refuse, hold);
  return encoder.Changed();
}

// Streams the source file; the read must deliver exactly the size found at
// opening, or nothing is written from it.
template <typename Sink>
bool RunFile(files::TSourceFile& source, Sink&& sink, THold hold = {}) {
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
  const bool changed = Run(read, sink, refuse, std::move(hold));
  if (total != source.Size()) throw EReadError();
  return changed;
}

// Writes the first n bytes of the source again.
template <typename Sink>
void CopyAgain(files::TSourceFile& source, std::uint64_t n, Sink&& sink) {
  if (n == 0) return;
  std::unique_ptr<char[]> buffer(new char[kBlock]);
  for (std::uint64_t at = 0; at < n;) {
    const std::size_t part = n - at < kBlock ? static_cast<std::size_t>(n - at) : kBlock;
    source.ReadAgain(at, buffer.get(), part);
    sink(buffer.get(), part);
    at += part;
  }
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

TConverted ConvertChangedFile(const files::TPlace& file, bool keepDate) {
  return ReportingMemory([&] {
    if (files::CompleteInterruptedReplacement(file)) throw ECompletedConversion(file.Shown());
    files::TSourceFile source(file);
    std::unique_ptr<files::TReplacement> replacement;
    const auto write = [&](const char* p, std::size_t n) { replacement->Write(p, n); };
    THeldOutput held;
    THold hold{&held, [&](THeldOutput& h) {
                 replacement = std::make_unique<files::TReplacement>(source, keepDate);
                 h.Start([&](std::uint64_t n) { CopyAgain(source, n, write); }, write);
               }};
    RunFile(source, write, std::move(hold));
    if (!replacement) return TConverted::kUnchanged;
    replacement->Commit();
    return TConverted::kConverted;
  });
}

bool FileNeedsConversion(const files::TPlace& file) {
  return ReportingMemory([&] {
    if (files::HasInterruptedReplacement(file)) return true;
    files::TSourceFile source(file);
    return RunFile(source, [](const char*, std::size_t) {});
  });
}

TConverted ConvertFileTo(const std::string& fileName, const std::string& outName, bool keepDate,
                         bool& completed) {
  return ReportingMemory([&] {
    completed = files::CompleteInterruptedReplacement(fileName);
    files::TSourceFile source(fileName);
    files::TOutputFile output(outName, source, keepDate);
    const bool changed = RunFile(source, [&](const char* p, std::size_t n) { output.Write(p, n); });
    output.Commit();
    return changed ? TConverted::kConverted : TConverted::kUnchanged;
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
