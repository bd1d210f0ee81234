#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// One value of an INI file, read and written the way the classic profile-string calls of
// Windows do it. Names and values are UTF-8 here and GBK in the file.
//
// A file is read as lines ending in CR LF, LF or CR, after a UTF-8 byte-order mark at its start
// when there is one (a write keeps the mark). A line "[name]" (blanks around it
// allowed, the name running to the line's last "]") opens a section; any other non-blank line
// is a key, its name running to the first "=" and its value after it. Section and key names
// match without regard to ASCII case, after blanks around them are dropped; the first section
// of a name counts, and the first key of a name in it.

// The value of `key` in `section`, without the blanks around it and without one pair of
// matching quotes ('…' or "…") around it. A missing or unreadable file, section or key, and
// an empty value, all give the empty text. Never creates the file.
std::string readProfileString(const std::filesystem::path& file, std::string_view section,
                              std::string_view key);

// Sets `key` in `section` to `value`: replaces the first such key's line, or adds the key at
// the end of its section, or adds the section with the key at the end of the file, creating
// the file when it is missing. Every other line keeps its bytes; lines written end in CR LF.
// The file is replaced as a whole through a temporary file in the same directory, so it is
// always either the old or the new file, with the old file's permissions, owner and group; a
// symbolic link is kept and its target written, created when it is missing. A file whose
// permissions allow nobody to write it, or not this user, is never replaced, even for root, whom
// the system lets write anything. Gives false when the file was left as it was: names
// that are empty or could not be read back (line breaks, "]" in a section name, "=" in a key
// name, blanks around a name), text that GBK cannot express, or a file that cannot be read,
// written or replaced.
bool writeProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value);
