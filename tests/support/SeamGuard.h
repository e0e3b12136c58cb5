// Puts a table of replaceable calls back as it was when the guard was made,
// when the guard goes: a test that makes calls fail leaves the real ones
// behind, also when one of its checks fails half-way.
//   TSeamGuard guard(files::Posix());
#pragma once

template <typename Table>
class TSeamGuard {
 public:
  explicit TSeamGuard(Table& table) : table_(table), saved_(table) {}
  ~TSeamGuard() { table_ = saved_; }
  TSeamGuard(const TSeamGuard&) = delete;
  TSeamGuard& operator=(const TSeamGuard&) = delete;

 private:
  Table& table_;
  Table saved_;
};
