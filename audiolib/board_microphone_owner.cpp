/*
 * Writes a process's identity as text, finds that text inside a larger string, and tells whether
 * the process still runs. An owner read by ownerIn goes to ownerAlive, which compares its start
 * time with that of the process now holding the id.
 */
#include "audiolib/board_microphone_owner.h"

#include "platform/process_stat.h"

#include <charconv>
#include <unistd.h>

namespace audiolib {
namespace {

template <typename Number> bool parseWhole(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that is no digit: 12x gives 12 with no error, and
    // the end check turns it down.
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

} // namespace

std::string MicrophoneOwner::text() const {
    return std::to_string(pid) + "-" + std::to_string(started);
}

MicrophoneOwner currentOwner() {
    const long pid = ::getpid();
    const auto stat = readProcessStat(pid);
    return {pid, stat ? stat->startTicks : 0};
}

std::optional<MicrophoneOwner> ownerIn(std::string_view text) {
    // The property's name where it begins a word: not the tail of a longer name.
    const std::string_view key = kOwnerProperty;
    std::size_t at = text.find(key);
    // A hit inside a longer word is passed over: in my.soundboard.owner=7-9 a dot stands before
    // the key, so the search goes on.
    while (at != std::string_view::npos && at > 0 &&
           std::string_view(" '\"=").find(text[at - 1]) == std::string_view::npos) {
        at = text.find(key, at + 1);
    }
    if (at == std::string_view::npos || text.substr(at + key.size(), 1) != "=") {
        return std::nullopt;
    }
    std::string_view value = text.substr(at + key.size() + 1);
    value = value.substr(0, value.find_first_of(" '\""));
    const std::size_t dash = value.find('-');
    MicrophoneOwner owner;
    if (dash == std::string_view::npos || !parseWhole(value.substr(0, dash), owner.pid) ||
        !parseWhole(value.substr(dash + 1), owner.started) || owner.pid <= 0) {
        return std::nullopt;
    }
    return owner;
}

bool ownerAlive(const MicrophoneOwner& owner) {
    const auto stat = readProcessStat(owner.pid);
    return stat && stat->startTicks == owner.started;
}

} // namespace audiolib
