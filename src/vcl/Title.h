// The application's title, from the executable's file name.
#pragma once

#include <functional>
#include <string>

class TLeadByteSet;

// The file name after the last `delimiter`, cut before its first "."; its
// first character kept as it is, the rest given to `lowerCase`. A delimiter
// or "." that is the second byte of a double-byte character does not count.
// "C:\Tools\BRANTEL.EXE" gives "Brantel"; "C:\Tools\.hidden.exe" the empty
// text.
std::string TitleFromExeName(const std::string& exePath, char delimiter,
                             const TLeadByteSet& leadBytes,
                             const std::function<std::string(const std::string&)>& lowerCase);
