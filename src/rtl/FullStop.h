// The full stops behind the messages: the exception box's (which crlf
// follows too) and the fatal-error box's.
#pragma once

#include <string>

class TLeadByteSet;

// The exception box's rule: "." is appended when the message is not empty
// and its last character sorts after "." in unsigned byte order: a last
// byte above 2E hex, or a last character of two bytes. Nothing is appended
// behind ".", or behind "!", ")", "-", a space and the other bytes 01..2D.
std::string WithFullStop(std::string message, const TLeadByteSet& leadBytes);

// The fatal-error box's rule: "." is appended unless the message is empty
// or already ends with a "." byte.
std::string WithFatalFullStop(std::string message);
