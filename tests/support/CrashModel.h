// One folder as a crash would leave it, in the manner of SQLite's crash
// tests and ALICE: a test records the file operations that the file layer
// makes (through its table of calls) into the model, and after each one
// asks for every state that a crash at that moment could leave on disk.
// Data written to a file lasts once the file is flushed; names made,
// changed or removed last once the folder is flushed, and in their order.
// A kill loses nothing; a power cut loses what was not flushed, any later
// part of it, or only the data while the names stay. A file that grows in
// several steps (a file system that raises the size once per extent) is
// told each step as a write of its own. Names may lie in folders of their
// own ("FOLDER/NAME"), each flushed apart: a crash keeps of each folder's
// changes since its flush some first part, whatever it keeps of another's.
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
    lastingNames_[FolderOf(name)][name] = file;
  }

  bool Named(const std::string& name) const { return names_.count(name) != 0; }
  const std::string& Content(std::uint64_t file) { return files_[file].now; }

  void Create(const std::string& name, std::uint64_t file) {
    files_[file] = {};
    Name(name, [&] { names_[name] = file; });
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
    Name(a, [&] { std::swap(names_[a], names_[b]); });
  }
  void Rename(const std::string& from, const std::string& to) {
    Name(from, [&] {
      names_[to] = names_[from];
      names_.erase(from);
    });
  }
  void Remove(const std::string& name) {
    Name(name, [&] { names_.erase(name); });
  }
  // The names of `folder` ("" for names without one) last.
  void FlushNames(const std::string& folder = "") {
    lastingNames_[folder] = Part(names_, folder);
    pendingNames_.erase(folder);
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
    for (const auto& [folder, names] : lastingNames_) s.names.insert(names.begin(), names.end());
    for (const auto& [name, id] : s.names) s.contents[id] = files_.at(id).lasting;
    return s;
  }

  // Every state a crash now could leave.
  std::set<TState> CrashStates() const {
    std::set<std::string> folders;
    for (const auto& [folder, names] : lastingNames_) folders.insert(folder);
    for (const auto& [folder, names] : pendingNames_) folders.insert(folder);
    std::vector<TNames> namings = {{}};
    for (const std::string& folder : folders) {  // each folder's choices with every other's
      std::vector<TNames> choices;
      const auto lasting = lastingNames_.find(folder);
      choices.push_back(lasting != lastingNames_.end() ? lasting->second : TNames{});
      const auto pending = pendingNames_.find(folder);
      if (pending != pendingNames_.end())
        choices.insert(choices.end(), pending->second.begin(), pending->second.end());
      std::vector<TNames> more;
      for (const TNames& before : namings) {
        for (const TNames& choice : choices) {
          TNames both = before;
          both.insert(choice.begin(), choice.end());
          more.push_back(both);
        }
      }
      namings.swap(more);
    }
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

  static std::string FolderOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
  }
  static TNames Part(const TNames& names, const std::string& folder) {
    TNames part;
    for (const auto& [name, id] : names)
      if (FolderOf(name) == folder) part[name] = id;
    return part;
  }

  // A change of names in the folder of `name`.
  template <typename F>
  void Name(const std::string& name, F&& change) {
    change();
    const std::string folder = FolderOf(name);
    pendingNames_[folder].push_back(Part(names_, folder));
  }

  std::map<std::uint64_t, TFile> files_;
  TNames names_;
  std::map<std::string, TNames> lastingNames_;               // of each folder
  std::map<std::string, std::vector<TNames>> pendingNames_;  // after each change since its flush
};
