// libFuzzer target for the line rules: the first byte picks the encoder's
// block size and whether 81..9F are lead bytes; the rest is the text.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

#include "lines/CrLfEncoder.h"
#include "rtl/LeadBytes.h"
#include "support/AdjustLineBreaks.h"
#include "support/LineList.h"
#include "support/Oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned control = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string expected = OracleCrLf(text);

  TStringList list;
  list.SetText(text);
  if (list.Text() != expected) std::abort();

  // The encoder with each scan that this processor runs, in blocks of one
  // of a few sizes from one byte to the whole text; the scans need blocks
  // of 128 bytes and more. A NUL stops it.
  constexpr std::size_t kSteps[] = {1, 2, 3, 7, 16, 63, 64, 65, 127, 128, 129, 200, 255, 1000};
  const std::size_t step = control & 0x40 ? text.size() + 1 : kSteps[control % std::size(kSteps)];
  const std::size_t nul = text.find('\0');
  for (const auto scan :
       {TCrLfEncoder::TScan::Word, TCrLfEncoder::TScan::Sse2, TCrLfEncoder::TScan::Ssse3,
        TCrLfEncoder::TScan::Avx2, TCrLfEncoder::TScan::Avx512}) {
    if (!TCrLfEncoder::Runs(scan)) continue;
    TCrLfEncoder encoder(scan);
    std::string out;
    for (std::size_t at = 0; at < text.size() && !encoder.SawNul(); at += step) {
      // Allocations of exactly the block's size: AddressSanitizer sees a
      // read or a write past either.
      const std::size_t n = std::min(step, text.size() - at);
      const std::unique_ptr<char[]> in(new char[n]), buf(new char[TCrLfEncoder::MaxOutput(n)]);
      std::copy(text.begin() + at, text.begin() + at + n, in.get());
      out.append(buf.get(), encoder.Encode(in.get(), n, buf.get()));
    }
    char tail[2];
    out.append(tail, encoder.Finish(tail));
    if (nul == std::string::npos) {
      if (out != expected || encoder.Changed() != (expected != text)) std::abort();
    } else if (!encoder.SawNul() || out != OracleCrLf(text.substr(0, nul)).substr(0, out.size())) {
      std::abort();
    }
  }

  // The adjustment of a joined text changes nothing without lead bytes, and
  // with them adds only empty lines behind lines that end on a lead byte.
  TLeadByteSet lead;
  if (control & 0x80) lead.AddRange(0x81, 0x9F);
  const std::string joined = list.Text();
  const std::string adjusted = AdjustLineBreaks(joined, lead);
  if (lead.Empty() && adjusted != joined) std::abort();
  TStringList again;
  again.SetText(adjusted);
  if (again.Count() < list.Count()) std::abort();
  return 0;
}
