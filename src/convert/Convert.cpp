#include "Convert.h"

#include <new>
#include <type_traits>
#include <utility>

#include "CrLfEncoder.h"
#include "Files.h"
#include "Pipeline.h"
#include "SysUtils.h"
#include "Utf16Encoder.h"

namespace {

// Blocks small enough to stay in the processor's caches on their way from
// reading to converting to writing; the kind of text is told from the
// first MiB.
constexpr std::size_t kBlock = 256 << 10;
constexpr std::size_t kHead = 1 << 20;

// Runs the input through `encoder`. A NUL byte (in a byte file) or an odd
// length (in a UTF-16 file) raises `refusal` once the output before it has
// been written.
template <typename Encoder, typename Refuse>
void Pump(Encoder& encoder, TPipeline& pipe, Refuse&& refuse) {
  for (TPipeline::TBlock block = pipe.Next(); block.n > 0; block = pipe.Next()) {
    pipe.Put(encoder.Encode(block.in, block.n, block.out));
    if constexpr (std::is_same_v<Encoder, TCrLfEncoder>) {
      if (encoder.SawNul()) {
        pipe.Drain();
        refuse(false);
      }
    }
  }
  char tail[4];
  const std::size_t n = encoder.Finish(tail);
  if constexpr (std::is_same_v<Encoder, TUtf16Encoder>) {
    if (encoder.OddLength()) {
      pipe.Drain();
      refuse(true);
    }
  }
  pipe.Finish(tail, n);
}

// Converts everything `read` gives to `sink` (none: nothing is written) by
// the rule its first bytes call for; returns whether any byte changed.
template <typename Refuse>
bool Run(TPipeline::TRead read, TPipeline::TWrite sink, Refuse&& refuse) {
  TPipeline pipe(std::move(read), std::move(sink), kBlock, TUtf16Encoder::MaxOutput(kBlock), kHead);
  const auto [head, n] = pipe.Head();
  const TTextKind kind = DetectTextKind(head, n);
  if (kind == TTextKind::Bytes) {
    TCrLfEncoder encoder;
    Pump(encoder, pipe, refuse);
    return encoder.Changed();
  }
  TUtf16Encoder encoder(kind == TTextKind::Utf16Be);
  Pump(encoder, pipe, refuse);
  return encoder.Changed();
}

// Streams the source file; the read must deliver exactly the size found at
// opening, or nothing is written from it.
bool RunFile(files::TSourceFile& source, TPipeline::TWrite sink) {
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
  const bool changed = Run(read, std::move(sink), refuse);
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
    return RunFile(source, nullptr);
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
