/*
 * Keeps the numbers given to audio devices in a small text file under the user's state directory.
 * The file holds a format line, a `next` line and one line of four tab-separated fields per
 * device. Writing formats the whole set and replaces the file in one step; reading loads all of it
 * and parses line by line, dropping device lines it can't make sense of. The formatter and the
 * parser must change together, as must escape and unescape.
 */
#include "audiolib/device_number_file.h"

#include "platform/atomic_file.h"
#include "platform/user_directories.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace audiolib {
namespace {

constexpr char kFormatLine[] = "audiolib device numbers 1";
constexpr char kFolder[] = "audiolib";
constexpr char kFileName[] = "device-numbers";

// Tabs and newlines separate fields and lines, so neither may appear raw in a value. The backslash
// is doubled so that a backslash followed by a plain t in an id doesn't come back as a tab.
std::string escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Gives nothing for a lone backslash at the end or an escape that escape() doesn't write, so the
// caller drops the line.
std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case '\\':
            out += '\\';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// The whole text must be the number: "12x", " 12", an empty field and a value too large for the
// type all give nothing.
template <typename Number> std::optional<Number> numberIn(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// Empty fields are kept, so the count shows whether a line is whole: two tabs in a row make three
// fields. The views point into `line` and end with it.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    for (std::size_t from = 0;;) {
        const std::size_t tab = line.find('\t', from);
        out.push_back(line.substr(from, tab == std::string_view::npos ? tab : tab - from));
        if (tab == std::string_view::npos) {
            return out;
        }
        from = tab + 1;
    }
}

} // namespace

std::optional<std::filesystem::path> UserDeviceNumberFile() {
    const std::filesystem::path state = userStateDirectory();
    // Without this check the result would be a relative path, resolved against the working
    // directory.
    if (state.empty()) {
        return std::nullopt;
    }
    return state / kFolder / kFileName;
}

DeviceNumbers ParseDeviceNumbers(const std::string& text) {
    DeviceNumbers numbers;
    std::istringstream in(text);
    std::string line;
    // A different first line means another format, so nothing after it is read.
    if (!std::getline(in, line) || line != kFormatLine) {
        return numbers;
    }
    while (std::getline(in, line)) {
        const auto parts = fields(line);
        if (parts.size() == 1 && line.starts_with("next ")) {
            // A `next` that can't be read becomes 0.
            numbers.next = numberIn<std::uint32_t>(std::string_view(line).substr(5)).value_or(0);
            continue;
        }
        if (parts.size() != 4) {
            continue;
        }
        const auto number = numberIn<std::uint32_t>(parts[0]);
        const auto seen = numberIn<std::int64_t>(parts[1]);
        auto id = unescape(parts[2]);
        auto description = unescape(parts[3]);
        // An empty description is accepted, an empty id is not.
        if (!number || !seen || !id || id->empty() || !description) {
            continue;
        }
        numbers.devices.push_back({*number, *seen, std::move(*id), std::move(*description)});
    }
    return numbers;
}

std::string FormatDeviceNumbers(const DeviceNumbers& numbers) {
    std::string out = std::string(kFormatLine) + "\nnext " + std::to_string(numbers.next) + "\n";
    for (const RememberedDevice& d : numbers.devices) {
        out += std::to_string(d.number) + '\t' + std::to_string(d.lastSeen) + '\t' + escape(d.id) +
               '\t' + escape(d.description) + '\n';
    }
    return out;
}

// A file that can't be opened gives the same result as an empty one: a default DeviceNumbers.
DeviceNumbers ReadDeviceNumbers(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseDeviceNumbers(text.str());
}

bool WriteDeviceNumbers(const std::filesystem::path& file, const DeviceNumbers& numbers) {
    constexpr auto kOwnerOnly =
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    // The folder must exist before the file can be written; if making it fails, the write is not
    // tried and the result is false.
    return createPrivateDirectories(file.parent_path()) &&
           writeFileAtomically(file, FormatDeviceNumbers(numbers), kOwnerOnly);
}

} // namespace audiolib
