/*
 * Builds the text of the fatal-error box from an exception's class name, the module and the offset
 * where it was raised. The optional message is appended under the fatal full-stop rule, and the
 * whole text is capped at kFatalErrorTextMax bytes.
 */
#include "vcl/FatalError.h"

#include <cstdio>

#include "rtl/FullStop.h"

const char kFatalErrorCaption[] = "Anwendungsfehler";

namespace {

std::string FirstLine(const std::string& className, const std::string& module,
                      std::uint32_t offset) {
  // Eight digits plus the terminating NUL; for example, offset 0x1A2B prints as "00001A2B".
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(offset));
  return "Exception " + className + " in Modul " + module + " bei " + hex + ".\n";
}

std::string Cut(std::string text) {
  // The cut counts bytes, and the last line of the text may lose its tail.
  if (text.size() > kFatalErrorTextMax) text.resize(kFatalErrorTextMax);
  return text;
}

}  // namespace

std::string FatalErrorText(const std::string& className, const std::string& module,
                           std::uint32_t offset, const std::string& message) {
  return Cut(FirstLine(className, module, offset) + WithFatalFullStop(message));
}

std::string FatalErrorText(const std::string& className, const std::string& module,
                           std::uint32_t offset) {
  return Cut(FirstLine(className, module, offset));
}
