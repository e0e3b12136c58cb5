// Throughput of the line model and of the streaming encoder, in bytes of
// input per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Shapes.h"
#include "lines/BreakCounter.h"
#include "lines/CrLfEncoder.h"
#include "rtl/LeadBytes.h"
#include "support/AdjustLineBreaks.h"
#include "support/LineList.h"

namespace {

using bench::TShape;

constexpr std::size_t kText = 8 << 20;  // well past the caches, as a real file is

const std::string& Text(TShape shape) {
  static const std::string texts[] = {
      bench::MakeShape(TShape::kLf40, kText), bench::MakeShape(TShape::kCrLf40, kText),
      bench::MakeShape(TShape::kLf1, kText), bench::MakeShape(TShape::kLf10k, kText)};
  return texts[static_cast<int>(shape)];
}

// Whether this processor runs the scan; the benchmark is skipped if not.
bool Runs(benchmark::State& state, TCrLfEncoder::TScan scan) {
  if (TCrLfEncoder::Runs(scan)) return true;
  state.SkipWithError("this processor does not run the scan");
  return false;
}

// The whole text through one encoder, in blocks of state.range(0) bytes, as
// the conversion reads a file, with the scan state.range(1) (a TScan).
void BM_Encode(benchmark::State& state, TShape shape) {
  const std::string& text = Text(shape);
  const std::size_t block = static_cast<std::size_t>(state.range(0));
  const auto scan = static_cast<TCrLfEncoder::TScan>(state.range(1));
  if (!Runs(state, scan)) return;
  std::unique_ptr<char[]> out(new char[TCrLfEncoder::MaxOutput(block) + 2]);
  for (auto _ : state) {
    TCrLfEncoder encoder(scan);
    std::size_t written = 0;
    for (std::size_t at = 0; at < text.size(); at += block) {
      const std::size_t n = std::min(block, text.size() - at);
      written += encoder.Encode(text.data() + at, n, out.get());
      benchmark::ClobberMemory();
    }
    written += encoder.Finish(out.get());
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The breaks of the whole text counted (crlf --info), in blocks as
// BM_Encode reads them.
void BM_Count(benchmark::State& state, TShape shape) {
  const std::string& text = Text(shape);
  const std::size_t block = static_cast<std::size_t>(state.range(0));
  const auto scan = static_cast<TCrLfEncoder::TScan>(state.range(1));
  if (!Runs(state, scan)) return;
  for (auto _ : state) {
    TBreakCounter counter(TTextKind::Bytes, scan);
    for (std::size_t at = 0; at < text.size(); at += block)
      counter.Count(text.data() + at, std::min(block, text.size() - at));
    benchmark::DoNotOptimize(counter.Counts());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_SetText(benchmark::State& state, TShape shape) {
  const std::string& text = Text(shape);
  TStringList list;
  for (auto _ : state) {
    list.SetText(text);
    benchmark::DoNotOptimize(list.Count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Text(benchmark::State& state, TShape shape) {
  TStringList list;
  list.SetText(Text(shape));
  for (auto _ : state) {
    std::string joined = list.Text();
    benchmark::DoNotOptimize(joined.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Text(shape).size()));
}

// The copy that hands the text over is part of each round: the command
// gives the adjustment a text of its own as well.
void BM_AdjustLineBreaks(benchmark::State& state, TShape shape) {
  const std::string& text = Text(shape);
  const TLeadByteSet lead;  // empty: a single-byte code page
  for (auto _ : state) {
    std::string adjusted = AdjustLineBreaks(text, lead);
    benchmark::DoNotOptimize(adjusted.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_AdjustLineBreaksDbcs(benchmark::State& state, TShape shape) {
  const std::string& text = Text(shape);
  TLeadByteSet lead;
  lead.AddRange(0x81, 0x9F);  // code page 932; the shapes hold no such byte
  lead.AddRange(0xE0, 0xFC);
  for (auto _ : state) {
    std::string adjusted = AdjustLineBreaks(text, lead);
    benchmark::DoNotOptimize(adjusted.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Scans: 0 word, 1 SSE2, 2 SSSE3, 3 AVX2, 4 AVX-512.
void Scans(benchmark::internal::Benchmark* b) {
  b->ArgNames({"block", "scan"});
  for (int scan = 0; scan <= 4; ++scan) b->Args({1 << 20, scan});
}
void BlockSizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"block", "scan"});
  const auto fastest = static_cast<int>(TCrLfEncoder::Fastest());
  for (int kib : {16, 64, 128, 256, 512, 1024, 4096}) b->Args({kib << 10, fastest});
}

}  // namespace

BENCHMARK_CAPTURE(BM_Encode, lf40, TShape::kLf40)->Apply(Scans);
BENCHMARK_CAPTURE(BM_Encode, crlf40, TShape::kCrLf40)->Apply(Scans);
BENCHMARK_CAPTURE(BM_Encode, lf1, TShape::kLf1)->Apply(Scans);
BENCHMARK_CAPTURE(BM_Encode, lf10k, TShape::kLf10k)->Apply(Scans);
BENCHMARK_CAPTURE(BM_Encode, lf40_block, TShape::kLf40)->Apply(BlockSizes);
BENCHMARK_CAPTURE(BM_Count, lf40, TShape::kLf40)->Apply(Scans);
BENCHMARK_CAPTURE(BM_Count, crlf40, TShape::kCrLf40)->Apply(Scans);
BENCHMARK_CAPTURE(BM_Count, lf1, TShape::kLf1)->Apply(Scans);
BENCHMARK_CAPTURE(BM_Count, lf10k, TShape::kLf10k)->Apply(Scans);
BENCHMARK_CAPTURE(BM_SetText, lf40, TShape::kLf40);
BENCHMARK_CAPTURE(BM_SetText, lf1, TShape::kLf1);
BENCHMARK_CAPTURE(BM_SetText, lf10k, TShape::kLf10k);
BENCHMARK_CAPTURE(BM_Text, lf40, TShape::kLf40);
BENCHMARK_CAPTURE(BM_Text, lf1, TShape::kLf1);
BENCHMARK_CAPTURE(BM_Text, lf10k, TShape::kLf10k);
BENCHMARK_CAPTURE(BM_AdjustLineBreaks, lf40, TShape::kLf40);
BENCHMARK_CAPTURE(BM_AdjustLineBreaks, crlf40, TShape::kCrLf40);
BENCHMARK_CAPTURE(BM_AdjustLineBreaks, lf1, TShape::kLf1);
BENCHMARK_CAPTURE(BM_AdjustLineBreaksDbcs, lf40, TShape::kLf40);

BENCHMARK_MAIN();
