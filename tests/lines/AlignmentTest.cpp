// The encoder's scans wherever their bytes lie, and however the stack is
// aligned when they are entered. 32-bit Windows aligns the stack of a new
// thread, and of a call back from the system, to four bytes only, while a
// vector register that the compiler spills wants 16 bytes (SSE) or 32
// (AVX2): in the i686 build each scan is also entered with the stack at
// each multiple of four below a 16-byte boundary.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "lines/Scans.h"
#include "support/Oracle.h"

#if defined(__i386__) && defined(_WIN32)
// CallSkewed(fn, arg, skew) calls fn(arg), a C function, with the stack
// pointer `skew` bytes below the 16-byte boundary that the compiler
// expects at a call.
extern "C" void CallSkewed(void (*fn)(void*), void* arg, unsigned skew);
asm(".text\n"
    ".globl _CallSkewed\n"  // C names of 32-bit Windows start with "_"
    "_CallSkewed:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  movl 8(%ebp), %ecx\n"
    "  movl 12(%ebp), %eax\n"
    "  andl $-16, %esp\n"
    "  subl $12, %esp\n"
    "  subl 16(%ebp), %esp\n"
    "  pushl %eax\n"  // on a 16-byte boundary when skew is 0
    "  call *%ecx\n"
    "  movl %ebp, %esp\n"
    "  popl %ebp\n"
    "  ret\n");
#endif

namespace {

using Alignment = ScanTest;

// Breaks of every kind between runs of every length, long enough for many
// windows of every scan.
std::string Text() {
  const char* const breaks[] = {"\n", "\r\n", "\r", "\n\r", "\r\r\n"};
  std::string text;
  for (int line = 0; text.size() < 700; ++line)
    text +=
        std::string(static_cast<std::size_t>(line * 7 % 61), 'a' + line % 26) + breaks[line % 5];
  return text + "end";
}

// The encoder's output for `text` read from `inAt` bytes and written to
// `outAt` bytes past a 64-byte boundary.
std::string EncodeAt(TScan scan, const std::string& text, std::size_t inAt, std::size_t outAt) {
  const auto at = [](char* p, std::size_t offset) {
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    return p + ((64 - a % 64) % 64) + offset;
  };
  const std::size_t room = TCrLfEncoder::MaxOutput(text.size()) + 2;
  const std::unique_ptr<char[]> in(new char[text.size() + 128]);
  const std::unique_ptr<char[]> out(new char[room + 128]);
  char* const i = at(in.get(), inAt);
  char* const o = at(out.get(), outAt);
  text.copy(i, text.size());
  TCrLfEncoder encoder(scan);
  std::size_t n = encoder.Encode(i, text.size(), o);
  n += encoder.Finish(o + n);
  return std::string(o, n);
}

TEST_P(Alignment, ConvertsFromAndToEveryOffsetOfA64ByteBoundary) {
  const std::string text = Text();
  const std::string expected = OracleCrLf(text);
  for (std::size_t inAt = 0; inAt < 64; ++inAt)
    for (std::size_t outAt = 0; outAt < 64; outAt += 7)
      ASSERT_EQ(EncodeAt(GetParam(), text, inAt, outAt), expected)
          << "input at " << inAt << ", output at " << outAt;
}

#if defined(__i386__) && defined(_WIN32)
struct TSkewedRun {
  TScan scan;
  std::string text, out;
};

void RunSkewed(void* p) {
  auto* run = static_cast<TSkewedRun*>(p);
  run->out = EncodeAt(run->scan, run->text, 5, 3);
}

TEST_P(Alignment, RunsWithTheStackAlignedToFourBytesOnly) {
  for (unsigned skew : {0u, 4u, 8u, 12u}) {
    TSkewedRun run{GetParam(), Text(), {}};
    CallSkewed(&RunSkewed, &run, skew);
    EXPECT_EQ(run.out, OracleCrLf(run.text)) << "stack " << skew << " bytes off";
  }
}
#endif

BRANTEL_ALL_SCANS(Alignment);

}  // namespace
