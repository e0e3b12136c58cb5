// Text inside the program is UTF-8 on every system; on Windows it becomes
// UTF-16 at each call of the system and comes back from it here. A file
// name that is valid only in UTF-16 (a surrogate without its other half)
// is held as WTF-8: the surrogate encoded as if it were a character, three
// bytes from ED A0 80 to ED BF BF, so that every name the system gives
// comes back to it unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-16 for the system. A byte that begins no character of UTF-8 or WTF-8
// becomes U+FFFD (no name the system gives holds one).
std::wstring WideText(std::string_view text);
// What the system gave, as UTF-8 (WTF-8 for a lone surrogate).
std::string TextOfWide(std::wstring_view wide);
std::string TextOfWide(const wchar_t* wide);
// How many UTF-16 units the text takes: what the system's length limits
// count.
std::size_t WideLength(std::string_view text);
