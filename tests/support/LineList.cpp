#include "support/LineList.h"

#include <cstring>
#include <new>

std::string_view TStringList::Strings(std::int32_t index) const {
  const std::size_t i = static_cast<std::size_t>(index);
  const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
  return std::string_view(bytes_).substr(begin, ends_[i] - begin);
}

void TStringList::Add(std::string_view line) {
  // The count is 32-bit signed: one line more than that is out of memory as
  // far as the list is concerned.
  if (ends_.size() >= static_cast<std::size_t>(INT32_MAX)) throw std::bad_alloc();
  bytes_.append(line);
  ends_.push_back(bytes_.size());
}

void TStringList::Clear() {
  bytes_.clear();
  ends_.clear();
}

void TStringList::SetText(std::string_view text) {
  Clear();
  bytes_.reserve(text.size());
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    const char* q = p;
    while (q != end && *q != '\r' && *q != '\n') ++q;
    Add(std::string_view(p, static_cast<std::size_t>(q - p)));
    // q stands on the byte that ended the line, or at the end.
    if (q != end && *q == '\r') ++q;
    if (q != end && *q == '\n') ++q;
    p = q;
  }
}

std::string TStringList::Text() const {
  std::string out;
  out.resize(bytes_.size() + 2 * ends_.size());
  char* o = out.data();
  std::size_t begin = 0;
  for (std::size_t end : ends_) {
    std::memcpy(o, bytes_.data() + begin, end - begin);
    o += end - begin;
    *o++ = '\r';
    *o++ = '\n';
    begin = end;
  }
  return out;
}
