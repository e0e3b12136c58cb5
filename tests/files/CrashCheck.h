// What the crash-point tests of every system check: the cases, and each
// state that a crash could leave, built in a fresh folder by the test of
// the system (with its own means of making files and hard links).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "convert/Convert.h"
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
template <typename Build>
void CheckLasting(const TCrashModel::TState& lasting, const TCrashCase& c, const std::string& after,
                  Build&& build) {
  TTempDir crashed;
  build(lasting, crashed);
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
template <typename Build>
void CheckCrashStates(const std::set<TCrashModel::TState>& states, const TCrashCase& c,
                      const std::string& after, Build&& build) {
  ASSERT_NE(after, c.before);
  ASSERT_GT(states.size(), 4u);
  for (const TCrashModel::TState& state : states) {
    TTempDir crashed;
    build(state, crashed);
    std::string names;
    for (const auto& [name, id] : state.names) names += name + " ";
    SCOPED_TRACE(names);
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
