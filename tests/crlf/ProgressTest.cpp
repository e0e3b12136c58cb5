// The delay before the progress line first shows, as CRLF_PROGRESS_DELAY
// gives it: the values taken, and the ones that leave the default.
#include <gtest/gtest.h>

#include <chrono>

#include "crlf/Progress.h"

namespace {

using namespace std::chrono_literals;

struct TCase {
  const char* text;  // null: not set
  std::chrono::milliseconds expected;
};

const TCase kCases[] = {
    {"0", 0ms},        {"2.5", 2500ms}, {"3", 3000ms},    {"0.25", 250ms},   {"86400", 86400s},
    {nullptr, 1000ms}, {"", 1000ms},    {"x", 1000ms},    {"-1", 1000ms},    {"1e3", 1000ms},
    {" 2", 1000ms},    {"2 ", 1000ms},  {"2s", 1000ms},   {"86401", 1000ms}, {"inf", 1000ms},
    {"nan", 1000ms},   {"+2", 1000ms},  {"0x10", 1000ms},
};

TEST(ProgressDelay, EachValue) {
  for (const TCase& c : kCases) {
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(TProgress::Delay(c.text)),
              c.expected)
        << (c.text ? c.text : "(not set)");
  }
}

}  // namespace
