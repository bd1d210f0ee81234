// Arbitrary bytes as the settings file: the device value is read, a new one written and read
// again. Beyond not crashing, the writer's promises are checked here, so that breaking one is a
// finding: the value read back is the one written, and every other line keeps its bytes.
#include "platform/ini_file.h"
#include "tests/support/temp_dir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

const std::string kSection = "设置";
const std::string kKey = "通道";
// The section and key as they stand in the file, in GBK.
const std::string kGbkSectionLine = "[\xc9\xe8\xd6\xc3]\r\n";
const std::string kGbkKey = "\xcd\xa8\xb5\xc0";

std::filesystem::path settingsFile;

bool isLineBreak(char c) {
    return c == '\r' || c == '\n';
}

// Whether `bytes` is exactly one line: text without a break, then at most one line break.
bool isOneLine(std::string_view bytes) {
    std::size_t end = bytes.size();
    if (end >= 2 && bytes.substr(end - 2) == "\r\n") {
        end -= 2;
    } else if (end >= 1 && isLineBreak(bytes[end - 1])) {
        end -= 1;
    }
    return bytes.substr(0, end).find_first_of("\r\n") == std::string_view::npos;
}

// Whether `after` is `before` with the key's line put in place of one line, inserted between
// two lines, or added at the end with its section; nothing else may change.
bool onlyTheKeyLineChanged(std::string_view before, std::string_view after,
                           std::string_view keyLine) {
    for (std::size_t at = after.find(keyLine); at != std::string_view::npos;
         at = after.find(keyLine, at + 1)) {
        const std::string_view head = after.substr(0, at);
        const std::string_view tail = after.substr(at + keyLine.size());
        if (head.size() + tail.size() > before.size()) {
            // Added at the end, after a line break closing the old last line and the section.
            if (!tail.empty() || !head.starts_with(before)) {
                continue;
            }
            std::string_view added = head.substr(before.size());
            if (added.starts_with("\r\n") && !before.empty() && !isLineBreak(before.back())) {
                added.remove_prefix(2);
            }
            if (added.empty() || added == kGbkSectionLine) {
                return true;
            }
            continue;
        }
        if (before.starts_with(head) && before.ends_with(tail) &&
            isOneLine(before.substr(head.size(), before.size() - head.size() - tail.size()))) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Memory-backed where there is such a place: every write flushes the file to its disk. The
    // folder goes when the run ends.
    const bool inMemory = std::filesystem::is_directory("/dev/shm");
    static const TempDir folder(inMemory ? "/dev/shm" : std::filesystem::temp_directory_path());
    settingsFile = folder / "配置.ini";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the device number written; the rest is the file.
    const std::string value = std::to_string(data[0] % 130);
    const std::string before(reinterpret_cast<const char*>(data) + 1, size - 1);
    writeBytes(settingsFile, before);

    (void)readProfileString(settingsFile, kSection, kKey);
    const bool written = writeProfileString(settingsFile, kSection, kKey, value);
    const std::string after = readBytes(settingsFile);
    if (!written) {
        if (after != before) {
            std::fprintf(stderr, "a refused write changed the file\n");
            std::abort();
        }
        return 0;
    }
    if (readProfileString(settingsFile, kSection, kKey) != value) {
        std::fprintf(stderr, "the value read back is not the one written\n");
        std::abort();
    }
    if (after != before && !onlyTheKeyLineChanged(before, after, kGbkKey + "=" + value + "\r\n")) {
        std::fprintf(stderr, "a line other than the key's changed\n");
        std::abort();
    }
    return 0;
}
