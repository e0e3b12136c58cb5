// What the crash-point tests of every system check: the cases, and each
// state that a crash could leave, built in a fresh folder by the test of
// the system (with its own means of making files and hard links).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

#include "Convert.h"
#include "CrashModel.h"
#include "SysUtils.h"
#include "TestFiles.h"

struct TCrashCase {
  const char* what;
  std::string before;
  bool secondLink;  // "link.txt", another name of "file.txt": a copy in place
};

inline void PrintTo(const TCrashCase& c, std::ostream* os) { *os << c.what; }

inline const TCrashCase kCrashCases[] = {
    {"Rename", "one\ntwo\rthree", false},
    {"CopyInPlace", "one\ntwo\rthree", true},
    {"CopyInPlaceOfAPage", std::string(5000, '\n'), true},
};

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
