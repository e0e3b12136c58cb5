// libFuzzer target for the line rules: the first byte picks block cuts and
// whether 81..9F are lead bytes; the rest is the text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "CrLfEncoder.h"
#include "LineBreaks.h"
#include "LineList.h"
#include "Oracle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned control = data[0];
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string expected = OracleCrLf(text);

  TStringList list;
  list.SetText(text);
  if (list.Text() != expected) std::abort();

  // The encoder, in blocks of 1 + control % 16 bytes; a NUL stops it.
  TCrLfEncoder encoder;
  std::string out;
  const std::size_t step = 1 + control % 16;
  for (std::size_t at = 0; at < text.size() && !encoder.SawNul(); at += step) {
    const std::size_t n = std::min(step, text.size() - at);
    std::string buf(TCrLfEncoder::MaxOutput(n), '\0');
    out.append(buf.data(), encoder.Encode(text.data() + at, n, buf.data()));
  }
  char tail[2];
  out.append(tail, encoder.Finish(tail));
  const std::size_t nul = text.find('\0');
  if (nul == std::string::npos) {
    if (out != expected || encoder.Changed() != (expected != text)) std::abort();
  } else if (!encoder.SawNul() || out != OracleCrLf(text.substr(0, nul)).substr(0, out.size())) {
    std::abort();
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
