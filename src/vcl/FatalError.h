// The text of the fatal-error box.
#pragma once

#include <cstdint>
#include <string>

// "Exception <className> in Modul <module> bei <offset>." then LF, then the
// message and "." by the fatal full-stop rule; the offset as eight
// upper-case hexadecimal digits. The whole text is cut at 1023 bytes.
std::string FatalErrorText(const std::string& className, const std::string& module,
                           std::uint32_t offset, const std::string& message);

// The same without the message and its full stop: the first line and LF,
// for an object that is no Exception.
std::string FatalErrorText(const std::string& className, const std::string& module,
                           std::uint32_t offset);

constexpr int kFatalErrorTextMax = 1023;
extern const char kFatalErrorCaption[];  // "Anwendungsfehler"
