/*
 * Appends the full stop that two message boxes put behind a message, each by its own rule.
 */
#include "rtl/FullStop.h"

#include "rtl/LeadBytes.h"

std::string WithFullStop(std::string message, const TLeadByteSet& leadBytes) {
  if (message.empty()) return message;
  // Find where the last character starts: walk the text in characters.
  std::size_t last = 0;
  for (std::size_t i = 0; i < message.size();) {
    last = i;
    const bool pair =
        leadBytes.Contains(static_cast<unsigned char>(message[i])) && i + 1 < message.size();
    i += pair ? 2 : 1;
  }
  // last + 1 < size only when the last character is a lead byte together with its trail byte.
  const bool doubleByte = last + 1 < message.size();
  if (doubleByte || static_cast<unsigned char>(message[last]) > 0x2E) message += '.';
  return message;
}

std::string WithFatalFullStop(std::string message) {
  if (!message.empty() && message.back() != '.') message += '.';
  return message;
}
