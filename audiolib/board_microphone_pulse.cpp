// The board's microphone on a server of PulseAudio's protocol, built of three modules loaded into
// it: a null sink for the mix, a remapped source over its monitor (a plain source, which programs
// that list no monitors offer too) and a loopback of the host's microphone into the mix. Each
// module carries the owner property of this process; modules a dead board left are unloaded.

#include "audiolib/board_microphone_pulse.h"

#include "audiolib/board_microphone.h"
#include "audiolib/board_microphone_owner.h"

#include <algorithm>
#include <optional>
#include <pulse/pulseaudio.h>
#include <set>
#include <string_view>
#include <vector>

namespace audiolib {
namespace {

// The loopback's latency (bench/microphone/delay.sh measures it beside a hand-made one). The
// server raises it to the least the source and the mix can hold where that is more.
constexpr int kLoopbackLatencyMs = 20;
// Connecting again after the server went away, until it is back: soon, then backing off to a
// little under a second, so a returning server has its microphone within a second.
constexpr pa_usec_t kFirstRetry = 100'000;
constexpr pa_usec_t kLongestRetry = 800'000;
// How long a close waits for the server to unload the modules.
constexpr pa_usec_t kCloseWait = 1'000'000;
// Sorted below every real device, so that no server or session manager picks them by itself.
constexpr char kLowRank[] = "priority.session=1 priority.driver=1 node.priority=1";

enum class Part { Mix, Microphone, Loopback };

struct Module {
    std::uint32_t index;
    std::string name;
    std::string argument;
};

std::string argumentValue(std::string_view argument, std::string_view key) {
    const std::string needle = std::string(key) + "=";
    std::size_t at = argument.find(needle);
    while (at != std::string_view::npos && at > 0 && argument[at - 1] != ' ') {
        at = argument.find(needle, at + 1);
    }
    if (at == std::string_view::npos) {
        return {};
    }
    std::string_view value = argument.substr(at + needle.size());
    return std::string(value.substr(0, value.find(' ')));
}

class PulseBoardMicrophone final : public BoardMicrophone {
public:
    PulseBoardMicrophone(BoardMicrophone::Options options, BoardMicrophone::Notice notice)
        : options_(std::move(options))
        , notice_(std::move(notice))
        , owner_(currentOwner().text())
        , loop_(pa_threaded_mainloop_new()) {
        pa_threaded_mainloop_set_name(loop_, "board-microphone");
        pa_threaded_mainloop_lock(loop_);
        connect();
        pa_threaded_mainloop_start(loop_);
        pa_threaded_mainloop_unlock(loop_);
    }

    ~PulseBoardMicrophone() override {
        pa_threaded_mainloop_lock(loop_);
        closing_ = true;
        if (retry_) {
            api()->time_free(retry_);
            retry_ = nullptr;
        }
        if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) {
            removeOurs();
        }
        dropContext();
        pa_threaded_mainloop_unlock(loop_);
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }

private:
    pa_mainloop_api* api() { return pa_threaded_mainloop_get_api(loop_); }

    void tell(const std::string& reason) {
        if (!told_ && notice_) {
            told_ = true;
            notice_(reason);
        }
    }

    void connect() {
        context_ = pa_context_new(api(), "Sound board microphone");
        pa_context_set_state_callback(context_, &PulseBoardMicrophone::onState, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            lost();
        }
    }

    void dropContext() {
        if (!context_) {
            return;
        }
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }

    // The server is gone or never answered: try again soon, and say once why there is no
    // microphone when there never was one.
    void lost() {
        if (!made_) {
            tell("no sound server answered");
        }
        dropContext();
        busy_ = again_ = false;
        if (!closing_ && !retry_) {
            timeval when{};
            pa_timeval_add(pa_gettimeofday(&when), retryDelay_);
            retry_ = api()->time_new(api(), &when, &PulseBoardMicrophone::onRetry, this);
            retryDelay_ = std::min(retryDelay_ * 2, kLongestRetry);
        }
    }

    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const timeval*, void* data) {
        auto& self = *static_cast<PulseBoardMicrophone*>(data);
        api->time_free(event);
        self.retry_ = nullptr;
        self.connect();
    }

    static void onState(pa_context* context, void* data) {
        auto& self = *static_cast<PulseBoardMicrophone*>(data);
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            self.retryDelay_ = kFirstRetry;
            pa_context_set_subscribe_callback(context, &PulseBoardMicrophone::onEvent, data);
            pa_operation_unref(pa_context_subscribe(
                context,
                static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_MODULE |
                                                    PA_SUBSCRIPTION_MASK_SOURCE |
                                                    PA_SUBSCRIPTION_MASK_SERVER),
                nullptr, nullptr));
            self.reconcile();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self.lost();
            break;
        default:
            break;
        }
    }

    static void onEvent(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* data) {
        static_cast<PulseBoardMicrophone*>(data)->reconcile();
    }

    // One look at the server (its modules, default source and sources), then what it takes to
    // make the microphone whole. Events during a look ask for one more look after it.
    void reconcile() {
        if (busy_) {
            again_ = true;
            return;
        }
        busy_ = true;
        again_ = false;
        modules_.clear();
        sources_.clear();
        track(pa_context_get_module_info_list(context_, &PulseBoardMicrophone::onModule, this));
        track(pa_context_get_server_info(context_, &PulseBoardMicrophone::onServer, this));
        track(pa_context_get_source_info_list(context_, &PulseBoardMicrophone::onSource, this));
    }

    void track(pa_operation* operation) {
        if (operation) {
            ++pending_;
            pa_operation_unref(operation);
        }
    }

    // One answer of those `track` counts has come: after the last, act on the look.
    void answered() {
        if (--pending_ == 0) {
            if (acting_) {
                acting_ = false;
                busy_ = false;
                if (again_) {
                    reconcile();
                }
            } else {
                act();
            }
        }
    }

    static void onModule(pa_context*, const pa_module_info* info, int eol, void* data) {
        auto& self = *static_cast<PulseBoardMicrophone*>(data);
        if (eol) {
            self.answered();
        } else if (info) {
            self.modules_.push_back(
                {info->index, info->name ? info->name : "", info->argument ? info->argument : ""});
        }
    }

    static void onServer(pa_context*, const pa_server_info* info, void* data) {
        auto& self = *static_cast<PulseBoardMicrophone*>(data);
        self.defaultSource_ = info && info->default_source_name ? info->default_source_name : "";
        self.answered();
    }

    static void onSource(pa_context*, const pa_source_info* info, int eol, void* data) {
        auto& self = *static_cast<PulseBoardMicrophone*>(data);
        if (eol) {
            self.answered();
        } else if (info && info->name) {
            self.sources_.insert(info->name);
        }
    }

    static std::optional<Part> partOf(const Module& module) {
        if (module.name == "module-null-sink") {
            return Part::Mix;
        }
        if (module.name == "module-remap-source") {
            return Part::Microphone;
        }
        if (module.name == "module-loopback") {
            return Part::Loopback;
        }
        return std::nullopt;
    }

    void act() {
        acting_ = true;
        ++pending_; // held until every request below is sent
        std::set<Part> ours;
        std::vector<std::uint32_t> ourIndices;
        std::vector<std::uint32_t> leftOver;
        std::string loopbackSource;
        bool otherBoard = false;
        for (const Module& module : modules_) {
            const auto owner = ownerIn(module.argument);
            const auto part = partOf(module);
            if (!owner || !part) {
                continue;
            }
            if (owner->text() != owner_) {
                if (ownerAlive(*owner)) {
                    otherBoard = true;
                } else {
                    leftOver.push_back(module.index); // a board that crashed or was killed
                }
            } else if (!ours.insert(*part).second) {
                leftOver.push_back(module.index); // made twice
            } else {
                ourIndices.push_back(module.index);
                if (*part == Part::Loopback) {
                    loopbackSource = argumentValue(module.argument, "source");
                    loopbackIndex_ = module.index;
                }
            }
        }
        // Another live board on this desktop offers the microphone already: it keeps it. Two
        // boards that made theirs at the same moment keep the one of the lower process id.
        if (otherBoard && (ours.empty() || hasLowerOwner())) {
            leftOver.insert(leftOver.end(), ourIndices.begin(), ourIndices.end());
            ours.clear();
        }
        // The server unloads a module a little after it answers: the names of what goes are
        // free only then, and its going brings the next look, which makes what is missing.
        if (!leftOver.empty() || (otherBoard && ours.empty())) {
            for (std::uint32_t index : leftOver) {
                unload(index);
            }
            answered();
            return;
        }
        const std::string tag = std::string(kOwnerProperty) + "=" + owner_;
        if (!ours.contains(Part::Mix)) {
            load("module-null-sink",
                 "sink_name=" + std::string(kBoardMixSinkName) +
                     " channels=2 sink_properties='device.description=音效板混音 " + tag + " " +
                     kLowRank + "'");
        }
        if (!ours.contains(Part::Microphone)) {
            load("module-remap-source",
                 "source_name=" + std::string(kBoardMicrophoneName) + " master=" +
                     kBoardMixSinkName + ".monitor source_properties='device.description=" +
                     kBoardMicrophoneDescription + " device.icon_name=audio-input-microphone " +
                     tag + " " + kLowRank + "'");
        }
        const std::string wanted = carriedSource();
        if (ours.contains(Part::Loopback) && loopbackSource != wanted) {
            unload(loopbackIndex_);
            ours.erase(Part::Loopback);
        }
        if (!ours.contains(Part::Loopback) && !wanted.empty()) {
            // Not moved when its source goes: the module ends, and the source's return makes it
            // again here.
            load("module-loopback",
                 "source=" + wanted + " sink=" + kBoardMixSinkName +
                     " latency_msec=" + std::to_string(kLoopbackLatencyMs) +
                     " source_dont_move=true sink_dont_move=true remix=true"
                     " sink_input_properties='media.name=音效板麦克风 " +
                     tag + "' source_output_properties='media.name=音效板麦克风 " + tag + "'");
        }
        answered();
    }

    // The source the microphone carries: the one the settings name, or the server's default;
    // none while that is missing, or is the board's own microphone or mix (a loop).
    std::string carriedSource() const {
        const std::string& wanted = options_.source.empty() ? defaultSource_ : options_.source;
        if (!sources_.contains(wanted) || wanted == kBoardMicrophoneName ||
            wanted == std::string(kBoardMixSinkName) + ".monitor") {
            return {};
        }
        return wanted;
    }

    bool hasLowerOwner() const {
        const MicrophoneOwner self = currentOwner();
        for (const Module& module : modules_) {
            if (const auto owner = ownerIn(module.argument);
                owner && owner->pid < self.pid && ownerAlive(*owner)) {
                return true;
            }
        }
        return false;
    }

    void load(const char* name, const std::string& argument) {
        track(pa_context_load_module(context_, name, argument.c_str(),
                                     &PulseBoardMicrophone::onLoaded, this));
    }

    void unload(std::uint32_t index) {
        track(pa_context_unload_module(context_, index, &PulseBoardMicrophone::onDone, this));
    }

    static void onLoaded(pa_context* context, std::uint32_t index, void* data) {
        auto& self = *static_cast<PulseBoardMicrophone*>(data);
        if (index == PA_INVALID_INDEX) {
            self.tell(std::string("the sound server refused a part of it: ") +
                      pa_strerror(pa_context_errno(context)));
        } else {
            self.made_ = true;
        }
        self.answered();
    }

    static void onDone(pa_context*, int, void* data) {
        static_cast<PulseBoardMicrophone*>(data)->answered();
    }

    // At the close: unloads every module of this process, the loopback first (so the mix never
    // plays into a source that is going), and waits for the server at most kCloseWait.
    void removeOurs() {
        struct Closing {
            PulseBoardMicrophone* self;
            std::vector<std::uint32_t> found;
            int pending = 1;
            bool timedOut = false;
        } closing{this, {}};
        auto done = [](pa_context*, int, void* data) {
            auto& state = *static_cast<Closing*>(data);
            --state.pending;
            pa_threaded_mainloop_signal(state.self->loop_, 0);
        };
        auto listed = [](pa_context*, const pa_module_info* info, int eol, void* data) {
            auto& state = *static_cast<Closing*>(data);
            if (eol) {
                --state.pending;
                pa_threaded_mainloop_signal(state.self->loop_, 0);
            } else if (info && info->argument) {
                if (const auto owner = ownerIn(info->argument);
                    owner && owner->text() == state.self->owner_) {
                    state.found.push_back(info->index);
                }
            }
        };
        auto timeout = [](pa_mainloop_api* api, pa_time_event* event, const timeval*, void* data) {
            auto& state = *static_cast<Closing*>(data);
            api->time_free(event);
            state.timedOut = true;
            pa_threaded_mainloop_signal(state.self->loop_, 0);
        };
        busy_ = true; // no more looks: the events of the unloads change nothing now
        pa_time_event* deadline =
            pa_context_rttime_new(context_, pa_rtclock_now() + kCloseWait, timeout, &closing);
        if (pa_operation* op = pa_context_get_module_info_list(context_, listed, &closing)) {
            pa_operation_unref(op);
            while (closing.pending > 0 && !closing.timedOut) {
                pa_threaded_mainloop_wait(loop_);
            }
        }
        std::sort(closing.found.rbegin(), closing.found.rend()); // the last loaded first
        for (std::uint32_t index : closing.found) {
            if (pa_operation* op = pa_context_unload_module(context_, index, done, &closing)) {
                ++closing.pending;
                pa_operation_unref(op);
            }
        }
        while (closing.pending > 0 && !closing.timedOut) {
            pa_threaded_mainloop_wait(loop_);
        }
        if (!closing.timedOut && deadline) {
            api()->time_free(deadline);
        }
        // A timed-out close leaves callbacks that point at `closing`: the context goes first.
        dropContext();
    }

    const BoardMicrophone::Options options_;
    const BoardMicrophone::Notice notice_;
    const std::string owner_;
    pa_threaded_mainloop* loop_;
    // Everything below is used under the main loop's lock.
    pa_context* context_ = nullptr;
    pa_time_event* retry_ = nullptr;
    pa_usec_t retryDelay_ = kFirstRetry;
    bool closing_ = false;
    bool told_ = false;
    bool made_ = false;
    bool busy_ = false;   // a look or its requests are under way
    bool again_ = false;  // something changed during it
    bool acting_ = false; // the answers awaited are those of the requests
    int pending_ = 0;
    std::vector<Module> modules_;
    std::string defaultSource_;
    std::set<std::string> sources_;
    std::uint32_t loopbackIndex_ = PA_INVALID_INDEX;
};

} // namespace

std::unique_ptr<BoardMicrophone> startPulseBoardMicrophone(BoardMicrophone::Options options,
                                                           BoardMicrophone::Notice notice) {
    return std::make_unique<PulseBoardMicrophone>(std::move(options), std::move(notice));
}

} // namespace audiolib
