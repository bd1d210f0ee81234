#include "platform/ini_file.h"

#include "platform/atomic_file.h"
#include "platform/gbk_text.h"
#include "platform/settings_file_io.h"

#include <optional>
#include <vector>

namespace {

constexpr std::string_view kBlanks = " \t\v\f";
constexpr std::string_view kLineEnd = "\r\n";

// One line of the file as it lies on disk: its text and its line break (empty on a last line
// that has none).
struct RawLine {
    std::string_view text;
    std::string_view end;
    std::size_t offset;    // where the text starts in the file
    std::size_t endOffset; // just past the line break
};

std::vector<RawLine> splitLines(std::string_view bytes) {
    std::vector<RawLine> lines;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t stop = std::min(bytes.find_first_of(kLineEnd, pos), bytes.size());
        std::size_t next = stop;
        if (next < bytes.size()) {
            next += bytes.compare(next, 2, kLineEnd) == 0 ? 2 : 1;
        }
        lines.push_back(
            {bytes.substr(pos, stop - pos), bytes.substr(stop, next - stop), pos, next});
        pos = next;
    }
    return lines;
}

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Folding ASCII letters only is safe on UTF-8: every byte of a multi-byte character is
    // above 0x7F.
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

// What a line means, decoded from GBK first: brackets and equals signs count only where they
// are characters of their own, not the second byte of a Chinese character.
struct ParsedLine {
    enum class Kind { Blank, Section, Key } kind = Kind::Blank;
    std::string text;      // the decoded line
    std::string_view name; // into text
    std::string_view value;
};

ParsedLine parseLine(GbkDecoder& decoder, std::string_view raw) {
    ParsedLine line;
    line.text = decoder.decode(raw);
    const std::string_view text = trimmed(line.text);
    if (text.empty()) {
        return line;
    }
    if (text.front() == '[') {
        const std::size_t close = text.rfind(']');
        if (close != std::string_view::npos) {
            line.kind = ParsedLine::Kind::Section;
            line.name = trimmed(text.substr(1, close - 1));
            return line;
        }
    }
    line.kind = ParsedLine::Kind::Key;
    const std::size_t equals = text.find('=');
    line.name = trimmed(text.substr(0, equals));
    if (equals != std::string_view::npos) {
        line.value = trimmed(text.substr(equals + 1));
    }
    return line;
}

std::string_view withoutQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Where the section and the key stand in the file, as line indexes.
struct Place {
    std::optional<std::size_t> section;
    std::size_t lastOfSection = 0; // the section's last non-blank line
    std::optional<std::size_t> key;
    std::string value;
};

Place locate(const std::vector<RawLine>& lines, std::string_view section, std::string_view key) {
    GbkDecoder decoder;
    Place place;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Outside the section only headers matter, and a header starts with "[": the first
        // byte of a line is never the second byte of a character.
        const std::string_view raw = trimmed(lines[i].text);
        if (!place.section && (raw.empty() || raw.front() != '[')) {
            continue;
        }
        const ParsedLine line = parseLine(decoder, lines[i].text);
        if (line.kind == ParsedLine::Kind::Section) {
            if (place.section) {
                break;
            }
            if (sameName(line.name, section)) {
                place.section = i;
                place.lastOfSection = i;
            }
        } else if (place.section && line.kind == ParsedLine::Kind::Key) {
            place.lastOfSection = i;
            if (sameName(line.name, key)) {
                place.key = i;
                place.value = withoutQuotes(line.value);
                break;
            }
        }
    }
    return place;
}

// A name that a later read finds again exactly.
bool isReadableName(std::string_view name, std::string_view forbidden) {
    return !name.empty() && trimmed(name).size() == name.size() &&
           name.find_first_of(forbidden) == std::string_view::npos;
}

// A byte-order mark that some editors put before the first line; it belongs to no line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view withoutByteOrderMark(std::string_view content) {
    return content.starts_with(kByteOrderMark) ? content.substr(kByteOrderMark.size()) : content;
}

} // namespace

std::string readProfileString(const std::filesystem::path& file, std::string_view section,
                              std::string_view key) {
    if (section.empty() || key.empty() || !encodeGbk(section) || !encodeGbk(key)) {
        return {};
    }
    std::string content;
    if (readRegularFile(file, content) != ReadResult::Ok) {
        return {};
    }
    return locate(splitLines(withoutByteOrderMark(content)), section, key).value;
}

bool writeProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value) {
    if (!isReadableName(section, "]\r\n") || !isReadableName(key, "=\r\n") || key.front() == '[' ||
        value.find_first_of(kLineEnd) != std::string_view::npos) {
        return false;
    }
    const std::optional<std::string> gbkSection = encodeGbk(section);
    const std::optional<std::string> gbkKey = encodeGbk(key);
    const std::optional<std::string> gbkValue = encodeGbk(value);
    if (!gbkSection || !gbkKey || !gbkValue) {
        return false;
    }
    std::string whole;
    FileMode mode = 0;
    const ReadResult read = readRegularFile(file, whole, &mode);
    if (read == ReadResult::Failed) {
        return false;
    }
    // The lines are edited after the byte-order mark, which is written back in front of them.
    const std::string_view old = withoutByteOrderMark(whole);
    const std::string_view mark = std::string_view(whole).substr(0, whole.size() - old.size());
    const std::string keyLine = *gbkKey + "=" + *gbkValue + std::string(kLineEnd);
    const std::vector<RawLine> lines = splitLines(old);
    const Place place = locate(lines, section, key);
    std::string updated(mark);
    if (place.key) {
        const RawLine& line = lines[*place.key];
        updated.append(old.substr(0, line.offset))
            .append(keyLine)
            .append(old.substr(line.endOffset));
    } else if (place.section) {
        const RawLine& last = lines[place.lastOfSection];
        const std::string_view breakFirst = last.end.empty() ? kLineEnd : std::string_view{};
        updated.append(old.substr(0, last.endOffset))
            .append(breakFirst)
            .append(keyLine)
            .append(old.substr(last.endOffset));
    } else {
        const bool breakFirst = !lines.empty() && lines.back().end.empty();
        updated.append(old)
            .append(breakFirst ? kLineEnd : std::string_view{})
            .append("[" + *gbkSection + "]")
            .append(kLineEnd)
            .append(keyLine);
    }

    if (read == ReadResult::Ok && updated == whole) {
        return true;
    }
    // Replacing goes through a rename, which only needs the directory's write right; a file
    // that may not be written itself keeps its value, as a profile writer writing in place
    // would leave it.
    if (read == ReadResult::Ok && mayNotBeWritten(file, mode)) {
        return false;
    }
    return writeFileAtomically(file, updated);
}
