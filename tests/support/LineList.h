// The line list: an ordered, unsorted sequence of lines (texts without CR
// and LF), with splitting (text -> lines) and joining (lines -> text).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TStringList {
 public:
  TStringList() = default;

  // Number of lines. Lines are appended in order and never reordered.
  std::int32_t Count() const { return static_cast<std::int32_t>(ends_.size()); }

  // The line at `index` (0 <= index < Count()); the view stays valid until
  // the list is next changed.
  std::string_view Strings(std::int32_t index) const;

  // Appends `line` as the last line; no test of order or duplicates. A line
  // holding CR or LF is the caller's fault and is stored as given.
  void Add(std::string_view line);

  // Removes all lines.
  void Clear();

  // Splitting: replaces all lines by the lines of `text`. CR LF, a lone CR
  // and a lone LF each end a line; a break at the very end adds no empty
  // line; the empty text gives no line at all.
  void SetText(std::string_view text);

  // Joining: every line, the last one included, followed by CR LF; no lines
  // give the empty text.
  std::string Text() const;

 private:
  std::string bytes_;              // all lines back to back
  std::vector<std::size_t> ends_;  // end offset of each line in bytes_
};
