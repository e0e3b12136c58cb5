#include "Convert.h"

#include <memory>
#include <new>

#include "CrLfEncoder.h"
#include "Files.h"
#include "SysUtils.h"

namespace {

constexpr std::size_t kBlock = 1 << 20;

struct TBuffers {
  std::unique_ptr<char[]> in;
  std::unique_ptr<char[]> out;
  TBuffers() {
    try {
      in.reset(new char[kBlock]);
      out.reset(new char[TCrLfEncoder::MaxOutput(kBlock) + 2]);
    } catch (const std::bad_alloc&) {
      throw EOutOfMemory();
    }
  }
};

// Streams the whole source through the encoder; `sink` gets each block of
// output. The read must deliver exactly the size found at opening.
template <typename Sink>
void Encode(files::TSourceFile& source, TCrLfEncoder& encoder, TBuffers& b, Sink&& sink) {
  std::uint64_t total = 0;
  for (;;) {
    const std::size_t n = source.Read(b.in.get(), kBlock);
    if (n == 0) break;
    total += n;
    if (total > source.Size()) throw EReadError();
    const std::size_t m = encoder.Encode(b.in.get(), n, b.out.get());
    if (encoder.SawNul()) throw ENulByteError(source.FileName());
    sink(b.out.get(), m);
  }
  if (total != source.Size()) throw EReadError();
  sink(b.out.get(), encoder.Finish(b.out.get()));
}

}  // namespace

void ConvertFile(const std::string& fileName) {
  TBuffers buffers;
  files::TSourceFile source(fileName);
  files::TReplacement replacement(source);
  TCrLfEncoder encoder;
  Encode(source, encoder, buffers,
         [&](const char* p, std::size_t n) { replacement.Write(p, n); });
  replacement.Commit();
}

bool FileNeedsConversion(const std::string& fileName) {
  TBuffers buffers;
  files::TSourceFile source(fileName);
  TCrLfEncoder encoder;
  Encode(source, encoder, buffers, [](const char*, std::size_t) {});
  return encoder.Changed();
}

void ConvertStandardStreams() {
  TBuffers b;
  TCrLfEncoder encoder;
  for (;;) {
    const std::size_t n = files::ReadStdIn(b.in.get(), kBlock);
    if (n == 0) break;
    const std::size_t m = encoder.Encode(b.in.get(), n, b.out.get());
    files::WriteStdOut(b.out.get(), m);
    if (encoder.SawNul()) throw ENulByteError("-");
  }
  files::WriteStdOut(b.out.get(), encoder.Finish(b.out.get()));
}
