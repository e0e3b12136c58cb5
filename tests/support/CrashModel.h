// One folder as a crash would leave it, in the manner of SQLite's crash
// tests and ALICE: a test records the file operations that the file layer
// makes (through its table of calls) into the model, and after each one
// asks for every state that a crash at that moment could leave on disk.
// Data written to a file lasts once the file is flushed; names made,
// changed or removed last once the folder is flushed, and in their order.
// A kill loses nothing; a power cut loses what was not flushed, any later
// part of it, or only the data while the names stay. A file that grows in
// several steps (a file system that raises the size once per extent) is
// told each step as a write of its own.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class TCrashModel {
 public:
  using TNames = std::map<std::string, std::uint64_t>;  // name -> file

  // What a crash leaves: the folder's names and each file's bytes.
  struct TState {
    TNames names;
    std::map<std::uint64_t, std::string> contents;
    bool operator<(const TState& o) const {
      return names != o.names ? names < o.names : contents < o.contents;
    }
  };

  // A file that was there before, flushed; again for each further name.
  void Existing(const std::string& name, std::uint64_t file, const std::string& bytes) {
    if (files_.count(file) == 0) files_[file] = {bytes, bytes, {}};
    names_[name] = file;
    lastingNames_ = names_;
  }

  bool Named(const std::string& name) const { return names_.count(name) != 0; }
  const std::string& Content(std::uint64_t file) { return files_[file].now; }

  void Create(const std::string& name, std::uint64_t file) {
    files_[file] = {};
    Name([&] { names_[name] = file; });
  }
  void Write(std::uint64_t file, std::uint64_t at, const std::string& bytes) {
    TFile& f = files_[file];
    if (f.now.size() < at + bytes.size()) f.now.resize(at + bytes.size(), '\0');
    f.now.replace(at, bytes.size(), bytes);
    f.pending.push_back(f.now);
  }
  void Resize(std::uint64_t file, std::uint64_t size) {
    TFile& f = files_[file];
    f.now.resize(size, '\0');
    f.pending.push_back(f.now);
  }
  void Flush(std::uint64_t file) {
    TFile& f = files_[file];
    f.lasting = f.now;
    f.pending.clear();
  }
  void Exchange(const std::string& a, const std::string& b) {
    Name([&] { std::swap(names_[a], names_[b]); });
  }
  void Rename(const std::string& from, const std::string& to) {
    Name([&] {
      names_[to] = names_[from];
      names_.erase(from);
    });
  }
  void Remove(const std::string& name) {
    Name([&] { names_.erase(name); });
  }
  void FlushNames() {
    lastingNames_ = names_;
    pendingNames_.clear();
  }

  // The names a file has now.
  std::vector<std::string> NamesOf(std::uint64_t file) const {
    std::vector<std::string> names;
    for (const auto& [name, id] : names_)
      if (id == file) names.push_back(name);
    return names;
  }

  // What a power cut now leaves at the least: only what was flushed.
  TState Lasting() const {
    TState s;
    s.names = lastingNames_;
    for (const auto& [name, id] : s.names) s.contents[id] = files_.at(id).lasting;
    return s;
  }

  // Every state a crash now could leave.
  std::set<TState> CrashStates() const {
    std::vector<TNames> namings = {lastingNames_};
    namings.insert(namings.end(), pendingNames_.begin(), pendingNames_.end());
    std::vector<std::map<std::uint64_t, std::string>> datas(2);
    for (const auto& [id, f] : files_) {
      datas[0][id] = f.now;
      datas[1][id] = f.lasting;
    }
    for (const auto& [id, f] : files_) {  // one file's writes kept up to some point
      for (std::size_t k = 0; k + 1 < f.pending.size(); ++k) {
        auto data = datas[0];
        data[id] = f.pending[k];
        datas.push_back(data);
      }
    }
    std::set<TState> states;
    for (const TNames& names : namings) {
      for (const auto& data : datas) {
        TState s;
        s.names = names;
        for (const auto& [name, id] : names) s.contents[id] = data.at(id);
        states.insert(s);
      }
    }
    return states;
  }

 private:
  struct TFile {
    std::string lasting;  // as flushed
    std::string now;
    std::vector<std::string> pending;  // after each write since the flush
  };

  template <typename F>
  void Name(F&& change) {
    change();
    pendingNames_.push_back(names_);
  }

  std::map<std::uint64_t, TFile> files_;
  TNames names_, lastingNames_;
  std::vector<TNames> pendingNames_;  // after each change since the flush
};
