// Checks that a call raises exactly exception class E with message `text`.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "rtl/SysUtils.h"

// Compares typeid, so a class derived from E fails as well; a throw not derived from Exception is
// not caught and leaves the check. The message must match byte for byte.
template <typename E, typename F>
::testing::AssertionResult RaisesExactly(F&& call, const std::string& text) {
  try {
    call();
  } catch (const Exception& e) {
    if (typeid(e) != typeid(E))
      return ::testing::AssertionFailure() << "raised " << e.ClassName() << ": " << e.Message();
    if (e.Message() != text)
      return ::testing::AssertionFailure()
             << "message \"" << e.Message() << "\", expected \"" << text << "\"";
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "raised nothing";
}
