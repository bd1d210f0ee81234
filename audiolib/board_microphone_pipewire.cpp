// The board's microphone on PipeWire: a virtual source node made by the adapter factory over the
// null sink, and links from the host's microphone's ports into its inputs, all owned by our
// connection, so the server removes them when the connection ends. The sound passes inside the
// graph, within the same cycle; nothing of it goes through this process. The mix is played into
// the node's inputs by name.

#include "audiolib/board_microphone_pipewire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace audiolib {
namespace {

// Waits between connection attempts: 100, 200, 400, then 800 ms for each further one. onDone sets
// the wait back to the first.
constexpr std::int64_t kFirstRetryNs = 100'000'000;
constexpr std::int64_t kLongestRetryNs = 800'000'000;

struct Node {
    std::string name;
};

// A port as the registry announces it: node is the global id of the node it belongs to, and
// channel is a position such as FL, empty when the port states none.
struct Port {
    std::uint32_t node;
    bool output;
    std::string channel;
};

// A missing dictionary or key reads as empty text, so callers can compare the result without a
// null check.
std::string dictValue(const spa_dict* props, const char* key) {
    const char* value = props ? spa_dict_lookup(props, key) : nullptr;
    return value ? value : "";
}

// The node name in a default-device value of the "default" metadata: {"name":"…"}.
std::string nameInDefault(const char* value) {
    if (!value) {
        return {};
    }
    const std::string text = value;
    // In {"name":"mic"} the key is at 1, the colon at 7, the opening quote at 8 and the closing
    // one at 12, which gives the 3 characters from 9. A part not found passes npos on to the end
    // and yields an empty name.
    const std::size_t key = text.find("\"name\"");
    const std::size_t open = key == std::string::npos ? key : text.find('"', text.find(':', key));
    const std::size_t close = open == std::string::npos ? open : text.find('"', open + 1);
    return close == std::string::npos ? std::string() : text.substr(open + 1, close - open - 1);
}

// Keeps a picture of the server's graph and fits its own node and links to it. connect asks for
// the registry, onGlobal and onGlobalRemove keep nodes_ and ports_ current, and once the first
// sync is answered each relevant change runs update. That makes the node, whose global id comes
// later in onNodeBound, and relink then joins it to the carried source. A lost connection goes
// through lost and the retry timer, which builds everything anew.
class PipeWireBoardMicrophone final : public BoardMicrophone {
public:
    PipeWireBoardMicrophone(BoardMicrophone::Options options, BoardMicrophone::Notice notice)
        : options_(std::move(options))
        , notice_(std::move(notice)) {
        pw_init(nullptr, nullptr);
        loop_ = pw_thread_loop_new("board-microphone", nullptr);
        context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
        retry_ = pw_loop_add_timer(pw_thread_loop_get_loop(loop_),
                                   &PipeWireBoardMicrophone::onRetry, this);
        // The lock is taken before the thread starts, so no callback runs until connect has set up
        // its proxies and listeners.
        pw_thread_loop_lock(loop_);
        pw_thread_loop_start(loop_);
        connect();
        pw_thread_loop_unlock(loop_);
    }

    ~PipeWireBoardMicrophone() override {
        pw_thread_loop_lock(loop_);
        disconnect();
        // The lock must be released before the stop: stopping waits for the loop's thread, which
        // needs the lock to finish. The timer goes after that, when onRetry can no longer run, and
        // the loop goes last because the context and the timer belong to it.
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
        pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), retry_);
        if (context_) {
            pw_context_destroy(context_);
        }
        pw_thread_loop_destroy(loop_);
    }

private:
    void tell(const std::string& reason) {
        // told_ stays set across reconnections, so repeated failures give one notice per instance.
        if (!told_ && notice_) {
            told_ = true;
            notice_(reason);
        }
    }

    void connect() {
        // Static because a listener keeps the pointer to its table of callbacks and does not copy
        // the table.
        static const pw_core_events coreEvents = [] {
            pw_core_events events{};
            events.version = PW_VERSION_CORE_EVENTS;
            events.done = &PipeWireBoardMicrophone::onDone;
            events.error = &PipeWireBoardMicrophone::onError;
            return events;
        }();
        static const pw_registry_events registryEvents = [] {
            pw_registry_events events{};
            events.version = PW_VERSION_REGISTRY_EVENTS;
            events.global = &PipeWireBoardMicrophone::onGlobal;
            events.global_remove = &PipeWireBoardMicrophone::onGlobalRemove;
            return events;
        }();
        core_ = context_ ? pw_context_connect(context_, nullptr, 0) : nullptr;
        if (!core_) {
            lost("no PipeWire server answered");
            return;
        }
        pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
        registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
        pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
        // The server answers requests in order, so the answer to this sync comes after the objects
        // that already exist have been announced. Making the node sooner could miss another
        // board's microphone.
        firstSync_ = pw_core_sync(core_, PW_ID_CORE, 0);
    }

    // Takes down whatever part of a connection exists, so it also serves after a failed connect.
    // Each hook is removed before its proxy is destroyed, and the core goes last because the other
    // proxies live on it. The ids in nodes_ and ports_ mean nothing on the next connection, so
    // both are emptied.
    void disconnect() {
        dropNode();
        if (metadata_) {
            spa_hook_remove(&metadataListener_);
            pw_proxy_destroy(metadata_);
            metadata_ = nullptr;
        }
        if (registry_) {
            spa_hook_remove(&registryListener_);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
            registry_ = nullptr;
        }
        if (core_) {
            spa_hook_remove(&coreListener_);
            pw_core_disconnect(core_);
            core_ = nullptr;
        }
        nodes_.clear();
        ports_.clear();
        synced_ = false;
    }

    // The server went away or never answered: connect again soon, backing off. The connection
    // is let go of on the timer, outside the callbacks of its own.
    void lost(const std::string& reason) {
        // Once a microphone has been made, an outage is not reported; the timer just brings it
        // back.
        if (!made_) {
            tell(reason);
        }
        down_ = true;
        // The time is relative and has no interval, so the timer fires once for each loss.
        // 800'000'000 ns splits into 0 s and 800'000'000 ns.
        timespec value{retryNs_ / 1'000'000'000, static_cast<long>(retryNs_ % 1'000'000'000)};
        pw_loop_update_timer(pw_thread_loop_get_loop(loop_), retry_, &value, nullptr, false);
        retryNs_ = std::min(retryNs_ * 2, kLongestRetryNs);
    }

    static void onRetry(void* data, std::uint64_t) {
        auto& self = *static_cast<PipeWireBoardMicrophone*>(data);
        if (self.down_) {
            self.down_ = false;
            // The old connection must go first: connect overwrites the pointers and reuses the
            // hooks, which may still be in the old listener lists.
            self.disconnect();
            self.connect();
        }
    }

    static void onError(void* data, std::uint32_t id, int, int res, const char* message) {
        auto& self = *static_cast<PipeWireBoardMicrophone*>(data);
        // A broken pipe on the core means the connection is gone. Other core errors leave it in
        // place.
        if (id == PW_ID_CORE && res == -EPIPE) {
            // The error names the proxy's id within this connection, which is not the global id
            // held in nodeId_.
            self.lost("the PipeWire server went away");
        } else if (self.node_ && id == pw_proxy_get_id(self.node_)) {
            self.tell(std::string("PipeWire refused the microphone's node: ") +
                      (message ? message : std::strerror(-res)));
        }
    }

    static void onDone(void* data, std::uint32_t id, int seq) {
        auto& self = *static_cast<PipeWireBoardMicrophone*>(data);
        // The wait is reset here and not in connect, so a server that accepts connections but
        // drops them before answering still meets growing waits.
        if (id == PW_ID_CORE && seq == self.firstSync_) {
            self.synced_ = true;
            self.retryNs_ = kFirstRetryNs;
            self.update();
        }
    }

    static void onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type,
                         std::uint32_t, const spa_dict* props) {
        auto& self = *static_cast<PipeWireBoardMicrophone*>(data);
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
            self.nodes_[id] = {dictValue(props, PW_KEY_NODE_NAME)};
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
            // A port without a node id gets 0, which is the core's id and so matches no node.
            self.ports_[id] = {
                static_cast<std::uint32_t>(std::atoi(dictValue(props, PW_KEY_NODE_ID).c_str())),
                dictValue(props, PW_KEY_PORT_DIRECTION) == "out",
                dictValue(props, PW_KEY_AUDIO_CHANNEL)};
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0 &&
                   dictValue(props, PW_KEY_METADATA_NAME) == "default" && !self.metadata_) {
            self.watchDefaults(id);
        } else {
            return;
        }
        // Before the first sync the objects are only gathered; onDone then runs update once over
        // all of them.
        if (self.synced_) {
            self.update();
        }
    }

    static void onGlobalRemove(void* data, std::uint32_t id) {
        auto& self = *static_cast<PipeWireBoardMicrophone*>(data);
        // Ids are unique across kinds of objects, so at most one of the two erases finds
        // something.
        const bool known = self.nodes_.erase(id) + self.ports_.erase(id) > 0;
        if (known && self.synced_) {
            self.update();
        }
    }

    void watchDefaults(std::uint32_t id) {
        static const pw_metadata_events events = [] {
            pw_metadata_events e{};
            e.version = PW_VERSION_METADATA_EVENTS;
            e.property = &PipeWireBoardMicrophone::onProperty;
            return e;
        }();
        metadata_ = static_cast<pw_proxy*>(
            pw_registry_bind(registry_, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
        if (metadata_) {
            pw_metadata_add_listener(reinterpret_cast<pw_metadata*>(metadata_), &metadataListener_,
                                     &events, this);
        }
    }

    static int onProperty(void* data, std::uint32_t subject, const char* key, const char*,
                          const char* value) {
        auto& self = *static_cast<PipeWireBoardMicrophone*>(data);
        // Settings for the whole graph are kept under subject 0, the core's id. A null key means
        // that all of them were cleared, and a null value that this one was removed; both leave
        // the default empty.
        if (subject == PW_ID_CORE && (!key || std::strcmp(key, "default.audio.source") == 0)) {
            self.defaultSource_ = key ? nameInDefault(value) : std::string();
            if (self.synced_) {
                self.update();
            }
        }
        return 0;
    }

    // Makes the node where no board's microphone is there yet, then links what it carries. Of
    // two boards that made theirs at the same moment, the older node stays.
    void update() {
        // Until onNodeBound has run, nodeId_ is invalid and our own node, if already announced,
        // counts as another. The check below for a valid id keeps it from being dropped for that.
        const auto another = std::find_if(nodes_.begin(), nodes_.end(), [this](const auto& node) {
            return node.second.name == kBoardMicrophoneName && node.first != nodeId_;
        });
        if (!node_) {
            if (another == nodes_.end()) {
                makeNode();
            }
        } else if (nodeId_ != SPA_ID_INVALID && another != nodes_.end() &&
                   another->first < nodeId_) {
            dropNode();
        } else {
            relink();
        }
    }

    // links_ is emptied together with the proxies, since relink does nothing when the wanted links
    // equal it. The links go before the node they are attached to.
    void dropNode() {
        links_.clear();
        for (pw_proxy* link : linkProxies_) {
            pw_proxy_destroy(link);
        }
        linkProxies_.clear();
        if (node_) {
            spa_hook_remove(&nodeListener_);
            pw_proxy_destroy(node_);
            node_ = nullptr;
        }
        nodeId_ = SPA_ID_INVALID;
    }

    void makeNode() {
        static const pw_proxy_events events = [] {
            pw_proxy_events e{};
            e.version = PW_VERSION_PROXY_EVENTS;
            e.bound = &PipeWireBoardMicrophone::onNodeBound;
            return e;
        }();
        // Ranked below every real device: never made the default, never given other streams.
        pw_properties* props = pw_properties_new(
            "factory.name", "support.null-audio-sink", PW_KEY_NODE_NAME, kBoardMicrophoneName,
            PW_KEY_NODE_DESCRIPTION, kBoardMicrophoneDescription, PW_KEY_MEDIA_CLASS,
            "Audio/Source/Virtual", "audio.position", "FL,FR", "priority.session", "1",
            "priority.driver", "1", "node.virtual", "false", "device.icon-name",
            "audio-input-microphone", PW_KEY_OBJECT_LINGER, "false", nullptr);
        // The returned proxy stands for a request only. Success arrives in onNodeBound, a refusal
        // in onError. The properties are written into the request, so they can be freed at once.
        node_ = static_cast<pw_proxy*>(pw_core_create_object(
            core_, "adapter", PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, &props->dict, 0));
        pw_properties_free(props);
        if (node_) {
            pw_proxy_add_listener(node_, &nodeListener_, &events, this);
        } else {
            tell("PipeWire could not make the microphone's node");
        }
    }

    static void onNodeBound(void* data, std::uint32_t global) {
        auto& self = *static_cast<PipeWireBoardMicrophone*>(data);
        self.nodeId_ = global;
        self.made_ = true;
        // Ports announced before the id was known are linked here; later ones reach relink through
        // onGlobal and update.
        self.relink();
    }

    // The node carried: the one the settings name, or the default; never our own node. A sink's
    // monitor, named as PulseAudio's protocol names it ("….monitor"), is the sink's node, whose
    // outputs are its monitor ports.
    std::uint32_t carriedNode() const {
        std::string wanted = options_.source.empty() ? defaultSource_ : options_.source;
        // The first pass takes the name as it stands, so a node really called that wins. The
        // second tries it without the ending: speakers.monitor becomes speakers.
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto& [id, node] : nodes_) {
                if (node.name == wanted && id != nodeId_) {
                    return id;
                }
            }
            constexpr std::string_view kMonitor = ".monitor";
            if (wanted.size() <= kMonitor.size() || !wanted.ends_with(kMonitor)) {
                break;
            }
            wanted.resize(wanted.size() - kMonitor.size());
        }
        return SPA_ID_INVALID;
    }

    // Links the carried source's output ports to the node's inputs, channel to channel (a mono
    // source to both), and lets go of links that no longer fit.
    void relink() {
        if (nodeId_ == SPA_ID_INVALID) {
            return;
        }
        // Stays empty when the carried source is not there, so the comparison below then removes
        // the links that exist.
        std::set<std::pair<std::uint32_t, std::uint32_t>> wanted;
        const std::uint32_t source = carriedNode();
        if (source != SPA_ID_INVALID) {
            std::vector<std::pair<std::uint32_t, const Port*>> outs, ins;
            for (const auto& [id, port] : ports_) {
                if (port.node == source && port.output) {
                    outs.emplace_back(id, &port);
                } else if (port.node == nodeId_ && !port.output) {
                    ins.emplace_back(id, &port);
                }
            }
            for (const auto& [in, inPort] : ins) {
                for (const auto& [out, outPort] : outs) {
                    // Outputs 40 (FL) and 41 (FR) with inputs 50 (FL) and 51 (FR) give (40,50) and
                    // (41,51); a single output 40 gives (40,50) and (40,51). A stereo source whose
                    // second port is not yet announced is linked as mono at first, and the next
                    // port's arrival corrects it.
                    if (outPort->channel == inPort->channel || outs.size() == 1) {
                        wanted.emplace(out, in);
                    }
                }
            }
        }
        // update runs for any node or port that comes or goes; leaving an unchanged set alone
        // keeps those events from interrupting the sound.
        if (wanted == links_) {
            return;
        }
        // Any difference replaces all links, since the proxies are not kept by port pair.
        for (pw_proxy* link : linkProxies_) {
            pw_proxy_destroy(link);
        }
        linkProxies_.clear();
        links_ = wanted;
        for (const auto& [out, in] : wanted) {
            pw_properties* props = pw_properties_new(nullptr, nullptr);
            pw_properties_setf(props, PW_KEY_LINK_OUTPUT_NODE, "%u", source);
            pw_properties_setf(props, PW_KEY_LINK_OUTPUT_PORT, "%u", out);
            pw_properties_setf(props, PW_KEY_LINK_INPUT_NODE, "%u", nodeId_);
            pw_properties_setf(props, PW_KEY_LINK_INPUT_PORT, "%u", in);
            pw_properties_set(props, PW_KEY_OBJECT_LINGER, "false");
            if (auto* link = static_cast<pw_proxy*>(
                    pw_core_create_object(core_, "link-factory", PW_TYPE_INTERFACE_Link,
                                          PW_VERSION_LINK, &props->dict, 0))) {
                linkProxies_.push_back(link);
            }
            pw_properties_free(props);
        }
    }

    const BoardMicrophone::Options options_;
    const BoardMicrophone::Notice notice_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    spa_source* retry_ = nullptr;
    // Everything below is used on the loop's thread, or under its lock.
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    pw_proxy* metadata_ = nullptr;
    pw_proxy* node_ = nullptr;
    // Global id of our node, invalid from makeNode until onNodeBound and again after dropNode.
    std::uint32_t nodeId_ = SPA_ID_INVALID;
    spa_hook coreListener_{}, registryListener_{}, metadataListener_{}, nodeListener_{};
    int firstSync_ = 0;
    // Set by lost and cleared by onRetry: a reconnection is due.
    bool down_ = false;
    bool synced_ = false;
    bool told_ = false;
    // Stays true once a node has been bound, even after that node is gone.
    bool made_ = false;
    std::int64_t retryNs_ = kFirstRetryNs;
    std::map<std::uint32_t, Node> nodes_;
    std::map<std::uint32_t, Port> ports_;
    // Name of the server's default source, used when the options name none; empty until the
    // metadata tells it.
    std::string defaultSource_;
    std::set<std::pair<std::uint32_t, std::uint32_t>> links_; // (output port, input port)
    std::vector<pw_proxy*> linkProxies_;
};

} // namespace

// The first connection attempt is made before this returns, but the node comes later, on the
// loop's thread. A failure is told through the notice, not by a null result.
std::unique_ptr<BoardMicrophone> startPipeWireBoardMicrophone(BoardMicrophone::Options options,
                                                              BoardMicrophone::Notice notice) {
    return std::make_unique<PipeWireBoardMicrophone>(std::move(options), std::move(notice));
}

} // namespace audiolib
