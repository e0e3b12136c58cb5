// make_shape SHAPE SIZE: writes SIZE bytes of text of the given shape (lf40,
// crlf40, lf1, lf10k) to standard output, the same bytes on every run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Shapes.h"

int main(int argc, char** argv) {
  using bench::TShape;
  const char* names[] = {"lf40", "crlf40", "lf1", "lf10k"};
  int shape = -1;
  for (int i = 0; argc == 3 && i < 4; ++i)
    if (std::strcmp(argv[1], names[i]) == 0) shape = i;
  char* end = nullptr;
  const unsigned long long size = argc == 3 ? std::strtoull(argv[2], &end, 10) : 0;
  if (shape < 0 || end == argv[2] || *end != '\0') {
    std::fprintf(stderr, "usage: make_shape lf40|crlf40|lf1|lf10k SIZE\n");
    return 2;
  }
  // The same bytes as bench::MakeShape(shape, size), made in pieces.
  constexpr std::size_t kPiece = 4 << 20;
  std::uint64_t state = 42;
  std::string pending;
  for (unsigned long long left = size; left > 0;) {
    const std::size_t n = left < kPiece ? static_cast<std::size_t>(left) : kPiece;
    if (pending.size() < n) bench::AppendLines(static_cast<TShape>(shape), n, state, pending);
    if (std::fwrite(pending.data(), 1, n, stdout) != n) return 1;
    pending.erase(0, n);
    left -= n;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
