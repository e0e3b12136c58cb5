#include "convert/Convert.h"

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "convert/HeldOutput.h"
#include "convert/Pipeline.h"
#include "files/Files.h"
#include "lines/CrLfEncoder.h"
#include "lines/Utf16Encoder.h"
#include "rtl/SysUtils.h"

namespace {

// Blocks small enough to stay in the processor's caches on their way from
// reading to converting to writing; the kind of text is told from the
// first MiB.
constexpr std::size_t kBlock = 256 << 10;
constexpr std::size_t kHead = 1 << 20;

// What becomes of the output while nothing has changed: without a held
// output it is written as it comes; with one, nothing is written until a
// change, and then `start` writes what came before.
struct THold {
  THeldOutput* held = nullptr;
  std::function<void(THeldOutput&)> start;

  // Whether output goes to the sink as it comes.
  bool Passes() const { return held == nullptr || held->Started(); }
  // How much of the m bytes of output at `out` the pipeline may write now
  // that the encoder says `changed`: all of it, or none while it is held.
  // The first change waits for the writer to be idle (it has had nothing
  // but empty blocks), then writes what came before on this thread.
  std::size_t Admit(bool changed, const char* out, std::size_t m, TPipeline& pipe) {
    if (Passes()) return m;
    if (!changed) {
      held->Hold(out, m);
      return 0;
    }
    pipe.Drain();
    start(*held);
    return m;
  }
};

// Runs the input through `encoder`. A NUL byte (in a byte file) or an odd
// length (in a UTF-16 file) raises `refusal` once the output before it has
// been written.
template <typename Encoder, typename Refuse>
void Pump(Encoder& encoder, TPipeline& pipe, Refuse&& refuse, THold& hold) {
  for (TPipeline::TBlock block = pipe.Next(); block.n > 0; block = pipe.Next()) {
    const std::size_t m = encoder.Encode(block.in, block.n, block.out);
    if constexpr (std::is_same_v<Encoder, TCrLfEncoder>) {
      if (encoder.SawNul()) {
        pipe.Put(hold.Passes() ? m : 0);
        pipe.Drain();
        refuse(false);
      }
    }
    pipe.Put(hold.Admit(encoder.Changed(), block.out, m, pipe));
  }
  char tail[4];
  const std::size_t n = encoder.Finish(tail);
  if constexpr (std::is_same_v<Encoder, TUtf16Encoder>) {
    if (encoder.OddLength()) {
      pipe.Drain();
      refuse(true);
    }
  }
  pipe.Finish(tail, hold.Admit(encoder.Changed(), tail, n, pipe));
}

// Converts everything `read` gives to `sink` (none: nothing is written) by
// the rule its first bytes call for; returns whether any byte changed.
template <typename Refuse>
bool Run(TPipeline::TRead read, TPipeline::TWrite sink, Refuse&& refuse, THold hold = {}) {
  TPipeline pipe(std::move(read), std::move(sink), kBlock, TUtf16Encoder::MaxOutput(kBlock), kHead);
  const auto [head, n] = pipe.Head();
  const TTextKind kind = DetectTextKind(head, n);
  if (kind == TTextKind::Bytes) {
    TCrLfEncoder encoder;
    Pump(encoder, pipe, refuse, hold);
    return encoder.Changed();
  }
  TUtf16Encoder encoder(kind == TTextKind::Utf16Be);
  Pump(encoder, pipe, refuse, hold);
  return encoder.Changed();
}

// Reads from `read`, adding what came to `count`.
TPipeline::TRead Counted(TPipeline::TRead read, TReadCount* count) {
  if (count == nullptr) return read;
  return [read = std::move(read), count](char* p, std::size_t n) {
    const std::size_t r = read(p, n);
    count->fetch_add(r, std::memory_order_relaxed);
    return r;
  };
}

// Streams the source file; the read must deliver exactly the size found at
// opening, or nothing is written from it. `toSize`: the reading stops
// there, without a look for more, where the commit finds the file
// unchanged (its size too) before it puts anything in place.
bool RunFile(files::TSourceFile& source, TPipeline::TWrite sink, TReadCount* count, THold hold = {},
             bool toSize = false) {
  std::uint64_t total = 0;
  auto read = [&](char* p, std::size_t n) -> std::size_t {
    if (toSize && total == source.Size()) return 0;
    const std::size_t r = source.Read(p, n);
    total += r;
    if (total > source.Size()) throw EReadError();
    return r;
  };
  auto refuse = [&](bool odd) {
    if (odd) throw EOddUtf16Error(source.FileName());
    throw ENulByteError(source.FileName());
  };
  const bool changed = Run(Counted(read, count), std::move(sink), refuse, std::move(hold));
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
    RunFile(
        source, [&](const char* p, std::size_t n) { replacement.Write(p, n); }, nullptr);
    replacement.Commit();
  });
}

TConverted ConvertChangedFile(const files::TPlace& file, bool keepDate, TReadCount* read,
                              files::TPendingReplacement* later) {
  return ReportingMemory([&] {
    if (files::CompleteInterruptedReplacement(file)) throw ECompletedConversion(file.Shown());
    auto source = std::make_unique<files::TSourceFile>(file);
    std::unique_ptr<files::TReplacement> replacement;
    const auto write = [&](const char* p, std::size_t n) { replacement->Write(p, n); };
    THeldOutput held;
    THold hold{&held, [&](THeldOutput& h) {
                 replacement = std::make_unique<files::TReplacement>(*source, keepDate);
                 h.Start([&](std::uint64_t n) { CopyAgain(*source, n, write); }, write);
               }};
    RunFile(*source, write, read, std::move(hold), true);
    if (!replacement) return TConverted::kUnchanged;
    if (later == nullptr) {
      replacement->Commit();
    } else {
      replacement->Prepare();
      later->replacement = std::move(replacement);
      later->source = std::move(source);
    }
    return TConverted::kConverted;
  });
}

bool FileNeedsConversion(const files::TPlace& file, TReadCount* read) {
  return ReportingMemory([&] {
    files::TSourceFile source(file, files::TSourceFile::kLook);
    if (files::HasInterruptedReplacement(source)) return true;
    return RunFile(source, nullptr, read);
  });
}

TFileBreaks CountFileBreaks(const files::TPlace& file, TReadCount* read) {
  return ReportingMemory([&] {
    files::TSourceFile source(file, files::TSourceFile::kLook);
    std::unique_ptr<char[]> buffer(new char[kHead]);
    // The kind of text from the first MiB, as a conversion tells it; then
    // the rest in blocks.
    std::uint64_t total = 0;
    const auto fill = [&](std::size_t n) {
      std::size_t got = 0;
      for (std::size_t r; got < n && (r = source.Read(buffer.get() + got, n - got)) > 0;) {
        got += r;
        total += r;
        if (read != nullptr) read->fetch_add(r, std::memory_order_relaxed);
        if (total > source.Size()) throw EReadError();
      }
      return got;
    };
    TFileBreaks result;
    std::size_t n = fill(kHead);
    result.kind = DetectTextKind(buffer.get(), n);
    result.utf8Mark = result.kind == TTextKind::Bytes && n >= 3 &&
                      std::memcmp(buffer.get(), "\xef\xbb\xbf", 3) == 0;
    TBreakCounter counter(result.kind);
    for (; n > 0; n = fill(kBlock)) counter.Count(buffer.get(), n);
    if (total != source.Size()) throw EReadError();
    result.counts = counter.Counts();
    return result;
  });
}

TConverted ConvertFileTo(const std::string& fileName, const std::string& outName, bool keepDate,
                         bool& completed, TReadCount* read) {
  return ReportingMemory([&] {
    completed = files::CompleteInterruptedReplacement(fileName);
    files::TSourceFile source(fileName);
    files::TOutputFile output(outName, source, keepDate);
    const bool changed = RunFile(
        source, [&](const char* p, std::size_t n) { output.Write(p, n); }, read);
    output.Commit();
    return changed ? TConverted::kConverted : TConverted::kUnchanged;
  });
}

void ConvertStandardStreams(TReadCount* read) {
  ReportingMemory([&] {
    Run(Counted(files::ReadStdIn, read), files::WriteStdOut, [](bool odd) {
      if (odd) throw EOddUtf16Error("-");
      throw ENulByteError("-");
    });
  });
}
