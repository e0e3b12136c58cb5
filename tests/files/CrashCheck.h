// What the crash-point tests of every system check: the cases, and each
// state that a crash could leave, built in a fresh folder (with the
// system's own means of telling a file's identity and of making hard
// links, which the test of the system gives).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "convert/Convert.h"
#include "files/Journal.h"
#include "rtl/SysUtils.h"
#include "support/CrashModel.h"
#include "support/TestFiles.h"

struct TCrashCase {
  const char* what;
  std::string before;
  bool secondLink;       // "link.txt", another name of "file.txt": a copy in place
  const char* sequence;  // its table in the design note
};

inline void PrintTo(const TCrashCase& c, std::ostream* os) { *os << c.what; }

inline const TCrashCase kCrashCases[] = {
    {"Rename", "one\ntwo\rthree", false, "replace"},
    {"CopyInPlace", "one\ntwo\rthree", true, "copy"},
    {"CopyInPlaceOfAPage", std::string(5000, '\n'), true, "copy"},
};

// A file's identity as a journal names it: its volume and its number
// there. The model knows each file by its number.
struct TFileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
};
TFileIdentity IdentityOf(const std::string& path);
// Gives the file `existing` the further name `path`; false when it cannot.
bool HardLink(const std::string& existing, const std::string& path);

// The folder of a case before the conversion: "file.txt" with the old
// content, and "link.txt" where the case has that other name. False when
// the link cannot be made.
inline bool MakeCase(const TCrashCase& c, const TTempDir& dir) {
  WriteBytes(dir.Path("file.txt"), c.before);
  return !c.secondLink || HardLink(dir.Path("file.txt"), dir.Path("link.txt"));
}

// A model of the files `names` of `dir` as they are now.
inline TCrashModel ModelOf(const TTempDir& dir, const std::vector<std::string>& names) {
  TCrashModel model;
  for (const std::string& name : names)
    model.Existing(name, IdentityOf(dir.Path(name)).file, ReadBytes(dir.Path(name)));
  return model;
}

// The names of a state, for a trace.
inline std::string Trace(const TCrashModel::TState& state) {
  std::string names;
  for (const auto& [name, id] : state.names) names += name + " ";
  return names;
}

// A journal names its file by identity, which a file made anew for a state
// does not keep: it is told the new one (`now`, by the model's number).
inline void Restamp(const std::string& journal, const std::map<std::uint64_t, TFileIdentity>& now) {
  std::string bytes = ReadBytes(journal);
  ASSERT_GE(bytes.size(), files::kJournalFooter);
  const std::uint64_t length =
      files::RecordLength(bytes.data() + bytes.size() - files::kJournalFooter);
  files::TJournalRecord record;
  ASSERT_TRUE(
      files::DecodeRecord(bytes.substr(bytes.size() - files::kJournalFooter - length), record));
  ASSERT_EQ(now.count(record.fileId), 1u);
  record.volume = now.at(record.fileId).volume;
  record.fileId = now.at(record.fileId).file;
  WriteBytes(journal, bytes.substr(0, record.newSize) + files::EncodeRecord(record));
}

// Builds a state in an empty folder: one file of each content, linked
// under each of its names, the folders below made as needed.
inline void Build(const TCrashModel::TState& state, const TTempDir& dir) {
  std::map<std::uint64_t, std::string> first;
  std::map<std::uint64_t, TFileIdentity> now;
  for (const auto& [name, id] : state.names) {
    const std::string path = dir.Path(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    if (first.count(id) != 0) {
      ASSERT_TRUE(HardLink(first[id], path)) << path;
      continue;
    }
    first[id] = path;
    WriteBytes(path, state.contents.at(id));
    now[id] = IdentityOf(path);
  }
  for (const auto& [name, id] : state.names)
    if (name.find(".brantel-journal") != std::string::npos) Restamp(dir.Path(name), now);
}

// The operations of a replacement as the design note's table for
// `sequence` shows them, one a row: the text of the first `code` in each
// row after the line "<!-- sequence: SEQUENCE -->" up to the table's end.
inline std::vector<std::string> NoteSequence(const std::string& sequence) {
  std::ifstream note(BRANTEL_DESIGN_NOTE);
  EXPECT_TRUE(note.good()) << BRANTEL_DESIGN_NOTE;
  std::vector<std::string> operations;
  bool in = false;
  for (std::string line; std::getline(note, line);) {
    if (line == "<!-- sequence: " + sequence + " -->") {
      in = true;
    } else if (in && line.rfind("|", 0) != 0 && !operations.empty()) {
      break;
    } else if (in) {
      const std::size_t open = line.find('`'), close = line.find('`', open + 1);
      if (open != std::string::npos && close != std::string::npos)
        operations.push_back(line.substr(open + 1, close - open - 1));
    }
  }
  EXPECT_FALSE(operations.empty()) << "no table for " << sequence;
  return operations;
}

// A name as the note's tables write it: F the file, L its other name, T
// the temporary file, J the journal.
inline std::string Role(const std::string& name) {
  if (name == "file.txt") return "F";
  if (name == "link.txt") return "L";
  if (name.find(".brantel-journal") != std::string::npos) return "J";
  return name[0] == '.' || name[0] == '~' ? "T" : name;
}

// A file by the name it has now, the file's own before its other one.
inline std::string RoleOf(const TCrashModel& model, std::uint64_t file) {
  const std::vector<std::string> names = model.NamesOf(file);
  if (names.empty()) return "?";
  return Role(std::find(names.begin(), names.end(), "file.txt") != names.end() ? "file.txt"
                                                                               : names[0]);
}

// Adds an operation to a recorded sequence, unless it repeats the last.
inline void Recorded(std::vector<std::string>& sequence, const std::string& operation) {
  if (sequence.empty() || sequence.back() != operation) sequence.push_back(operation);
}

// What the conversion reported as converted stays: after its last
// operation, with every write and name that was not flushed lost, the file
// reads `after` on every name, and no other name is left (no temporary
// file, backup or journal).
inline void CheckLasting(const TCrashModel::TState& lasting, const TCrashCase& c,
                         const std::string& after) {
  TTempDir crashed;
  Build(lasting, crashed);
  EXPECT_EQ(ReadBytes(crashed.Path("file.txt")), after);
  if (c.secondLink) {
    EXPECT_EQ(ReadBytes(crashed.Path("link.txt")), after);
  }
  std::vector<std::string> names = crashed.Names(), kept = {"file.txt"};
  if (c.secondLink) kept.push_back("link.txt");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, kept);
}

// Each state must leave "file.txt" reading as `c.before` or `after`, or
// with a journal beside it; after the next conversion it must read
// `after`, on every name, with no journal left.
inline void CheckCrashStates(const std::set<TCrashModel::TState>& states, const TCrashCase& c,
                             const std::string& after) {
  ASSERT_NE(after, c.before);
  ASSERT_GT(states.size(), 4u);
  for (const TCrashModel::TState& state : states) {
    TTempDir crashed;
    Build(state, crashed);
    SCOPED_TRACE(Trace(state));
    ASSERT_EQ(state.names.count("file.txt"), 1u) << "the file lost its name";
    const std::string now = ReadBytes(crashed.Path("file.txt"));
    bool journal = false;
    for (const auto& [name, id] : state.names)
      journal = journal || name.find(".brantel-journal") != std::string::npos;
    EXPECT_TRUE(now == c.before || now == after || journal) << testing::PrintToString(now);
    try {
      ConvertFile(crashed.Path("file.txt"));
    } catch (const ECompletedConversion&) {
      EXPECT_TRUE(journal);
    }
    EXPECT_EQ(ReadBytes(crashed.Path("file.txt")), after);
    if (c.secondLink) {
      EXPECT_EQ(ReadBytes(crashed.Path("link.txt")), after);
    }
    for (const std::string& name : crashed.Names())
      EXPECT_EQ(name.find(".brantel-journal"), std::string::npos) << name;
  }
}
