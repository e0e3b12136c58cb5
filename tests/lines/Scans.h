// The encoder's scans as a test parameter, and a run of the encoder over a
// text cut into blocks. A scan that this processor does not run is skipped.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lines/CrLfEncoder.h"

using TScan = TCrLfEncoder::TScan;

inline const TScan kAllScans[] = {TScan::Word, TScan::Sse2, TScan::Ssse3, TScan::Avx2,
                                  TScan::Avx512};

inline std::string ScanName(const testing::TestParamInfo<TScan>& info) {
  const char* const names[] = {"Word", "Sse2", "Ssse3", "Avx2", "Avx512"};
  return names[static_cast<int>(info.param)];
}

class ScanTest : public testing::TestWithParam<TScan> {
 protected:
  void SetUp() override {
    if (!TCrLfEncoder::Runs(GetParam())) GTEST_SKIP() << "this processor does not run it";
  }

  struct TResult {
    std::string out;
    bool changed;
    bool sawNul;
  };

  // Feeds `text` to a fresh encoder in blocks that end at the given cuts
  // (in order, each at most the length), then finishes it. Each block and
  // its output room are allocations of their own and of exactly their size,
  // so that AddressSanitizer sees a read or a write past either.
  TResult Run(const std::string& text, const std::vector<std::size_t>& cuts = {}) const {
    TCrLfEncoder encoder(GetParam());
    TResult r;
    std::size_t at = 0;
    auto feed = [&](std::size_t end) {
      const std::size_t n = end - at;
      const std::unique_ptr<char[]> in(new char[n]);
      const std::unique_ptr<char[]> out(new char[TCrLfEncoder::MaxOutput(n)]);
      std::copy(text.begin() + at, text.begin() + end, in.get());
      r.out.append(out.get(), encoder.Encode(in.get(), n, out.get()));
      at = end;
    };
    for (std::size_t cut : cuts) feed(cut);
    feed(text.size());
    const std::unique_ptr<char[]> tail(new char[2]);
    r.out.append(tail.get(), encoder.Finish(tail.get()));
    r.changed = encoder.Changed();
    r.sawNul = encoder.SawNul();
    return r;
  }

  std::string Encode(const std::string& text, const std::vector<std::size_t>& cuts = {}) const {
    return Run(text, cuts).out;
  }
};

#define BRANTEL_ALL_SCANS(suite) \
  INSTANTIATE_TEST_SUITE_P(Scans, suite, testing::ValuesIn(kAllScans), ScanName)
