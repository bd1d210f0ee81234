#include "audiolib/device_number_file.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace audiolib {
namespace {

constexpr char kFormatLine[] = "audiolib device numbers 1";
constexpr char kFolder[] = "audiolib";
constexpr char kFileName[] = "device-numbers";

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

template <typename Number> std::optional<Number> numberIn(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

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

bool writeAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void syncDirectory(const std::filesystem::path& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

std::optional<std::filesystem::path> UserDeviceNumberFile() {
    std::filesystem::path state;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/') {
        state = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            const passwd* user = getpwuid(getuid());
            home = user ? user->pw_dir : nullptr;
        }
        if (!home || home[0] != '/') {
            return std::nullopt;
        }
        state = std::filesystem::path(home) / ".local" / "state";
    }
    return state / kFolder / kFileName;
}

DeviceNumbers ParseDeviceNumbers(const std::string& text) {
    DeviceNumbers numbers;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kFormatLine) {
        return numbers;
    }
    while (std::getline(in, line)) {
        const auto parts = fields(line);
        if (parts.size() == 1 && line.starts_with("next ")) {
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
    const std::filesystem::path folder = file.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return false;
    }
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    std::string temporary = folder / file.filename();
    temporary += ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool written = writeAll(fd, FormatDeviceNumbers(numbers)) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    syncDirectory(folder);
    return true;
}

} // namespace audiolib
