#pragma once

#include <string>
#include <string_view>

// The program's text is UTF-8 and Windows' own calls take UTF-16: these two conversions are where
// they meet. Text that is not valid UTF-8 (or UTF-16) gives the empty text, so a damaged name is
// never handed on as another name.
std::wstring wideFromUtf8(std::string_view utf8);
std::string utf8FromWide(std::wstring_view wide);
