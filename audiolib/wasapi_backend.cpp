#include "audiolib/wasapi_backend.h"

#include "audiolib/rate_converter.h"
#include "audiolib/realtime_priority.h"
#include "platform/wide_text_windows.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <windows.h>
// needs the types windows.h declares
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <propidl.h>

namespace audiolib {
namespace {

constexpr CLSID kDeviceEnumeratorClass = {
    0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
constexpr GUID kFloatSamples = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr PROPERTYKEY kFriendlyName = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};
constexpr DWORD kFrontLeftAndRight = 0x1 | 0x2;

// The queue: two engine periods to start with, one more each time the output thread was late,
// never more than this.
constexpr UINT32 kStartPeriods = 2;
constexpr unsigned kMaxQueueMs = 40;
// The device buffer asked of the engine at its usual period: room for the longest queue.
constexpr unsigned kBufferMs = kMaxQueueMs;
// The fade-out on a device the output leaves, and the fade-in on the one it goes to.
constexpr unsigned kRampMs = 4;
// While output is open the output thread looks this often whether the default device changed,
// whether the chosen device is still there and whether a lost one is back, besides when the
// system says so (not every system does).
constexpr DWORD kWatchMs = 250;
constexpr REFERENCE_TIME kUnitsPerMs = 10'000; // REFERENCE_TIME counts 100 ns

std::size_t framesIn(unsigned ms, unsigned rate) {
    return static_cast<std::size_t>(rate) * ms / 1000;
}

// One reference to a COM object, released when it goes.
template <typename T> class Com {
public:
    Com() = default;
    ~Com() { reset(); }
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    // Where a call puts a new reference; the old one is released first.
    T** put() {
        reset();
        return &object_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }
    void reset() {
        if (object_) {
            std::exchange(object_, nullptr)->Release();
        }
    }

private:
    T* object_ = nullptr;
};

// COM for the calling thread for a scope: joins the thread to the multithreaded apartment, or
// uses the apartment it is already in (a GUI thread's single-threaded one).
class ComScope {
public:
    ComScope()
        : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(result_)) {
            CoUninitialize();
        }
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

    bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT result_;
};

std::wstring idOf(IMMDevice* device) {
    LPWSTR id = nullptr;
    std::wstring result;
    if (SUCCEEDED(device->GetId(&id)) && id) {
        result = id;
    }
    CoTaskMemFree(id);
    return result;
}

std::string friendlyNameOf(IMMDevice* device) {
    Com<IPropertyStore> store;
    if (FAILED(device->OpenPropertyStore(STGM_READ, store.put()))) {
        return {};
    }
    PROPVARIANT value;
    PropVariantInit(&value);
    std::string name;
    if (SUCCEEDED(store->GetValue(kFriendlyName, &value)) && value.vt == VT_LPWSTR) {
        name = value.pwszVal ? utf8FromWide(value.pwszVal) : std::string();
    }
    PropVariantClear(&value);
    return name;
}

std::vector<OutputDevice> listDevices(IMMDeviceEnumerator* enumerator) {
    std::vector<OutputDevice> found;
    Com<IMMDeviceCollection> collection;
    UINT count = 0;
    if (FAILED(enumerator->EnumAudioEndpoints(eRender, DEVICE_STATE_ACTIVE, collection.put())) ||
        FAILED(collection->GetCount(&count))) {
        return found;
    }
    for (UINT i = 0; i < count; ++i) {
        Com<IMMDevice> device;
        if (FAILED(collection->Item(i, device.put()))) {
            continue;
        }
        std::string id = utf8FromWide(idOf(device.get()));
        if (id.empty()) {
            continue;
        }
        std::string name = friendlyNameOf(device.get());
        found.push_back({id, name.empty() ? id : std::move(name)});
    }
    return found;
}

WAVEFORMATEXTENSIBLE stereoFloat(unsigned rate) {
    WAVEFORMATEXTENSIBLE format{};
    format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format.Format.nChannels = 2;
    format.Format.nSamplesPerSec = rate;
    format.Format.wBitsPerSample = 32;
    format.Format.nBlockAlign = 2 * sizeof(float);
    format.Format.nAvgBytesPerSec = rate * format.Format.nBlockAlign;
    format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
    format.Samples.wValidBitsPerSample = 32;
    format.dwChannelMask = kFrontLeftAndRight;
    format.SubFormat = kFloatSamples;
    return format;
}

bool isFloat(const WAVEFORMATEX& format) {
    if (format.wBitsPerSample != 32) {
        return false;
    }
    if (format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
        return true;
    }
    return format.wFormatTag == WAVE_FORMAT_EXTENSIBLE &&
           format.cbSize >= sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX) &&
           IsEqualGUID(reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(format).SubFormat,
                       kFloatSamples);
}

// The system's notices of devices coming, going and changing, and of a new default output. They
// arrive on a thread of the system: each only notes what happened and wakes the output thread.
class DeviceWatch : public IMMNotificationClient {
public:
    explicit DeviceWatch(HANDLE wake)
        : wake_(wake) {}

    std::atomic<bool> devicesChanged{false};
    std::atomic<bool> defaultChanged{false};

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked, void** object) override {
        if (IsEqualIID(asked, __uuidof(IUnknown)) ||
            IsEqualIID(asked, __uuidof(IMMNotificationClient))) {
            *object = static_cast<IMMNotificationClient*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override {
        note(devicesChanged);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override {
        note(devicesChanged);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override {
        note(devicesChanged);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        if (flow == eRender && role == eConsole) {
            note(defaultChanged);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override {
        return S_OK;
    }

private:
    virtual ~DeviceWatch() = default;

    void note(std::atomic<bool>& flag) {
        flag.store(true, std::memory_order_release);
        SetEvent(wake_);
    }

    std::atomic<ULONG> references_{1};
    HANDLE wake_;
};

} // namespace

// Everything of the system's audio output, owned by the output thread.
struct WasapiBackend::Output {
    Com<IMMDeviceEnumerator> enumerator;
    DeviceWatch* watch = nullptr;
    bool watchRegistered = false;
    HANDLE noticed = nullptr; // the watch wakes the thread through it
    HANDLE ready = nullptr;   // the audio client asks for sound through it

    // What the library asked for; kept while the device is absent, to open it once it is there.
    bool wanted = false;
    std::optional<std::wstring> chosen; // the chosen device; nothing: the default
    AudioRenderer* renderer = nullptr;
    unsigned rate = 0;
    // No stream since the last one was lost (or none yet since the open): what the renderer
    // holds from that time is cut off when sound is back, never heard late.
    bool lost = false;

    // The stream on the device, while there is one.
    Com<IAudioClient> client;
    Com<IAudioRenderClient> renderClient;
    std::wstring openedId;
    unsigned channels = 2;
    unsigned deviceRate = 0;
    bool smallestPeriod = false; // the engine's smallest period, asked through IAudioClient3
    std::unique_ptr<RateConverter> converter; // where the device runs at another rate
    UINT32 bufferFrames = 0;
    UINT32 period = 0;
    UINT32 target = 0;
    UINT32 maxTarget = 0;
    bool started = false;
    std::vector<float> stereo; // the mix, where it is not written straight into the device's buffer
    std::size_t rampFrames = 0; // of the device
    std::size_t fadeInDone = 0;
    std::size_t fadeOutDone = SIZE_MAX; // SIZE_MAX: no fade-out under way

    ~Output() {
        release();
        disconnect();
        if (watch) {
            watch->Release();
        }
        if (noticed) {
            CloseHandle(noticed);
        }
        if (ready) {
            CloseHandle(ready);
        }
    }

    bool connect();
    void disconnect();
    bool start();
    bool initialize(IMMDevice* device);
    bool initializeAtSmallestPeriod(IMMDevice* device);
    bool initializeConverted(IMMDevice* device);
    bool chosenPresent();
    bool feed();
    void fill(BYTE* data, UINT32 frames);
    void fadeOutAndRelease();
    void drainAndRelease(DWORD limitMs);
    void release();
    std::wstring defaultId();
};

// Makes the device enumerator and has the system's device notices sent to the watch.
bool WasapiBackend::Output::connect() {
    if (FAILED(CoCreateInstance(kDeviceEnumeratorClass, nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator), enumerator.putVoid()))) {
        return false;
    }
    if (!watch) {
        watch = new DeviceWatch(noticed);
    }
    watchRegistered = SUCCEEDED(enumerator->RegisterEndpointNotificationCallback(watch));
    return true;
}

void WasapiBackend::Output::disconnect() {
    if (enumerator && watchRegistered) {
        enumerator->UnregisterEndpointNotificationCallback(watch);
    }
    watchRegistered = false;
    enumerator.reset();
}

// Opens the stream on the chosen device, or the default one, fills the queue and starts it.
bool WasapiBackend::Output::start() {
    if (!enumerator) {
        return false;
    }
    Com<IMMDevice> device;
    const HRESULT found =
        chosen ? enumerator->GetDevice(chosen->c_str(), device.put())
               : enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put());
    DWORD state = 0;
    if (FAILED(found) || FAILED(device->GetState(&state)) || state != DEVICE_STATE_ACTIVE) {
        return false;
    }
    if (!initialize(device.get())) {
        release();
        return false;
    }
    openedId = idOf(device.get());
    fadeInDone = 0;
    fadeOutDone = SIZE_MAX;
    started = false;
    if (lost) {
        renderer->cutOff();
        lost = false;
    }
    if (!feed() || FAILED(client->Start())) {
        release();
        return false;
    }
    started = true;
    return true;
}

// Where the engine offers periods shorter than its usual one (Windows 10 and later), the
// stream runs at the shortest, in the engine's own format; elsewhere at the usual period, the
// engine converting from our rate and stereo (or, where it converts nothing, in its own format
// with our converter between).
bool WasapiBackend::Output::initialize(IMMDevice* device) {
    converter.reset();
    smallestPeriod = initializeAtSmallestPeriod(device);
    if (!smallestPeriod && !initializeConverted(device)) {
        return false;
    }
    if (FAILED(client->SetEventHandle(ready)) || FAILED(client->GetBufferSize(&bufferFrames)) ||
        FAILED(client->GetService(__uuidof(IAudioRenderClient), renderClient.putVoid()))) {
        return false;
    }
    if (deviceRate != rate) {
        converter = std::make_unique<RateConverter>(rate, deviceRate);
        if (!converter->valid()) {
            return false;
        }
    }
    maxTarget =
        std::min<UINT32>(bufferFrames, static_cast<UINT32>(framesIn(kMaxQueueMs, deviceRate)));
    maxTarget = std::max(maxTarget, std::min(bufferFrames, kStartPeriods * period));
    target = std::min(maxTarget, kStartPeriods * period);
    rampFrames = std::max<std::size_t>(1, framesIn(kRampMs, deviceRate));
    const bool direct = channels == 2 && !converter;
    stereo.assign(direct ? 0 : 2 * static_cast<std::size_t>(bufferFrames), 0.0f);
    return true;
}

// The engine's smallest period for its own format, where it is shorter than the usual one. The
// period the stream then runs at is the engine's current one, which is what wakes the thread.
bool WasapiBackend::Output::initializeAtSmallestPeriod(IMMDevice* device) {
    Com<IAudioClient3> client3;
    if (FAILED(device->Activate(__uuidof(IAudioClient3), CLSCTX_ALL, nullptr, client3.putVoid()))) {
        return false;
    }
    WAVEFORMATEX* mix = nullptr;
    if (FAILED(client3->GetMixFormat(&mix)) || !mix) {
        return false;
    }
    UINT32 usual = 0, fundamental = 0, smallest = 0, largest = 0;
    bool ok = isFloat(*mix) && mix->nChannels >= 1 && mix->nSamplesPerSec > 0 &&
              SUCCEEDED(client3->GetSharedModeEnginePeriod(mix, &usual, &fundamental, &smallest,
                                                           &largest)) &&
              smallest > 0 && smallest < usual &&
              SUCCEEDED(client3->InitializeSharedAudioStream(AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                                             smallest, mix, nullptr));
    if (ok) {
        channels = mix->nChannels;
        deviceRate = mix->nSamplesPerSec;
        WAVEFORMATEX* current = nullptr;
        UINT32 currentPeriod = 0;
        if (SUCCEEDED(client3->GetCurrentSharedModeEnginePeriod(&current, &currentPeriod)) &&
            currentPeriod > 0) {
            period = currentPeriod;
        } else {
            period = smallest;
        }
        CoTaskMemFree(current);
        client.reset();
        ok = SUCCEEDED(client3->QueryInterface(__uuidof(IAudioClient), client.putVoid()));
    }
    CoTaskMemFree(mix);
    return ok;
}

bool WasapiBackend::Output::initializeConverted(IMMDevice* device) {
    if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.putVoid()))) {
        return false;
    }
    REFERENCE_TIME enginePeriod = 0;
    if (FAILED(client->GetDevicePeriod(&enginePeriod, nullptr)) || enginePeriod <= 0) {
        enginePeriod = 10 * kUnitsPerMs;
    }
    const REFERENCE_TIME duration = kBufferMs * kUnitsPerMs;
    WAVEFORMATEXTENSIBLE format = stereoFloat(rate);
    channels = 2;
    deviceRate = rate;
    HRESULT result =
        client->Initialize(AUDCLNT_SHAREMODE_SHARED,
                           AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                               AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
                           duration, 0, &format.Format, nullptr);
    if (FAILED(result)) {
        // A client initializes once: a new one for the second try.
        if (FAILED(
                device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.putVoid()))) {
            return false;
        }
        WAVEFORMATEX* mix = nullptr;
        if (FAILED(client->GetMixFormat(&mix)) || !mix) {
            return false;
        }
        const bool usable = isFloat(*mix) && mix->nSamplesPerSec > 0 && mix->nChannels >= 1;
        if (usable) {
            channels = mix->nChannels;
            deviceRate = mix->nSamplesPerSec;
            result = client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                                        duration, 0, mix, nullptr);
        }
        CoTaskMemFree(mix);
        if (!usable || FAILED(result)) {
            return false;
        }
    }
    period =
        std::max<UINT32>(1, static_cast<UINT32>(enginePeriod * deviceRate / (1000 * kUnitsPerMs)));
    return true;
}

// Whether the chosen device is still an active endpoint. A device whose sound the system moved
// elsewhere when it went (as some sound servers under Windows' audio interfaces do) is found
// gone here, even though its stream still plays.
bool WasapiBackend::Output::chosenPresent() {
    Com<IMMDevice> device;
    DWORD state = 0;
    return SUCCEEDED(enumerator->GetDevice(chosen->c_str(), device.put())) &&
           SUCCEEDED(device->GetState(&state)) && state == DEVICE_STATE_ACTIVE;
}

// Tops the queue up to its target. False when the device is gone.
bool WasapiBackend::Output::feed() {
    UINT32 padding = 0;
    if (FAILED(client->GetCurrentPadding(&padding))) {
        return false;
    }
    // Woken so late that less than a period was left: the queue was too short for this machine.
    if (started && padding < period && target < maxTarget) {
        target = std::min(maxTarget, target + period);
    }
    if (padding >= target) {
        return true;
    }
    const UINT32 frames = target - padding;
    BYTE* data = nullptr;
    if (FAILED(renderClient->GetBuffer(frames, &data))) {
        return false;
    }
    fill(data, frames);
    return SUCCEEDED(renderClient->ReleaseBuffer(frames, 0));
}

// Renders `frames` into the device's buffer, with the fades under way.
void WasapiBackend::Output::fill(BYTE* data, UINT32 frames) {
    auto* out = reinterpret_cast<float*>(data);
    float* mix = stereo.empty() ? out : stereo.data();
    const auto render = [this](float* to, std::size_t n) {
        if (converter) {
            converter->render(*renderer, to, n);
        } else {
            renderer->render(to, n);
        }
    };
    if (fadeOutDone == SIZE_MAX) {
        render(mix, frames);
    } else {
        // The last frames on this device: only as many as the fade lasts are taken from the mix,
        // silence after them.
        const std::size_t n =
            fadeOutDone < rampFrames ? std::min<std::size_t>(frames, rampFrames - fadeOutDone) : 0;
        if (n > 0) {
            render(mix, n);
        }
        std::fill(mix + 2 * n, mix + 2 * static_cast<std::size_t>(frames), 0.0f);
        for (std::size_t i = 0; i < n; ++i, ++fadeOutDone) {
            const float gain = 1.0f - static_cast<float>(fadeOutDone + 1) / rampFrames;
            mix[2 * i] *= gain;
            mix[2 * i + 1] *= gain;
        }
    }
    for (std::size_t i = 0; i < frames && fadeInDone < rampFrames; ++i, ++fadeInDone) {
        const float gain = static_cast<float>(fadeInDone) / rampFrames;
        mix[2 * i] *= gain;
        mix[2 * i + 1] *= gain;
    }
    if (mix == out) {
        return;
    }
    if (channels == 2) {
        std::copy(mix, mix + 2 * static_cast<std::size_t>(frames), out);
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        float* frame = out + i * channels;
        if (channels == 1) {
            frame[0] = 0.5f * (mix[2 * i] + mix[2 * i + 1]);
            continue;
        }
        frame[0] = mix[2 * i];
        frame[1] = mix[2 * i + 1];
        std::fill(frame + 2, frame + channels, 0.0f);
    }
}

// Leaves the device without a click: the next frames of the mix go to it fading out, then
// silence, and the stream stops once the device has taken what was queued.
void WasapiBackend::Output::fadeOutAndRelease() {
    fadeOutDone = 0;
    const DWORD queuedMs = static_cast<DWORD>(1000 * (target + rampFrames) / deviceRate) + kRampMs;
    drainAndRelease(queuedMs);
}

// Keeps the queue fed until the renderer is past any fade under way and the device has played
// the queue, for at most `limitMs`; then stops and releases the stream.
void WasapiBackend::Output::drainAndRelease(DWORD limitMs) {
    const ULONGLONG until = GetTickCount64() + limitMs;
    const std::uint64_t fadeEnd = renderer->position() + framesIn(kRampMs, rate);
    while (client) {
        UINT32 padding = 0;
        const bool rendering =
            fadeOutDone == SIZE_MAX ? renderer->position() < fadeEnd : fadeOutDone < rampFrames;
        if (rendering ? !feed() : FAILED(client->GetCurrentPadding(&padding)) || padding == 0) {
            break;
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= until) {
            break;
        }
        WaitForSingleObject(ready, static_cast<DWORD>(until - now));
    }
    release();
}

void WasapiBackend::Output::release() {
    if (client && started) {
        client->Stop();
    }
    renderClient.reset();
    client.reset();
    started = false;
    openedId.clear();
}

std::wstring WasapiBackend::Output::defaultId() {
    Com<IMMDevice> device;
    if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, device.put()))) {
        return {};
    }
    return idOf(device.get());
}

WasapiBackend::WasapiBackend()
    : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    thread_ = std::thread(&WasapiBackend::run, this);
    std::unique_lock lock(lock_);
    answered_.wait(lock, [this] { return started_; });
}

WasapiBackend::~WasapiBackend() {
    {
        std::unique_lock lock(lock_);
        answered_.wait(lock, [this] { return request_ == Request::None; });
        request_ = Request::Quit;
        ++requestsAsked_;
    }
    SetEvent(wake_);
    thread_.join();
    CloseHandle(wake_);
}

bool WasapiBackend::available() {
    std::lock_guard lock(lock_);
    return available_;
}

std::vector<OutputDevice> WasapiBackend::devices() {
    const ComScope com;
    Com<IMMDeviceEnumerator> enumerator;
    if (!com.usable() ||
        FAILED(CoCreateInstance(kDeviceEnumeratorClass, nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator), enumerator.putVoid()))) {
        return {};
    }
    return listDevices(enumerator.get());
}

bool WasapiBackend::open(const std::string* device, unsigned rate, AudioRenderer& renderer) {
    std::unique_lock lock(lock_);
    if (!available_) {
        return false;
    }
    answered_.wait(lock, [this] { return request_ == Request::None; });
    request_ = Request::Open;
    requestDevice_ = device ? std::optional<std::string>(*device) : std::nullopt;
    requestRate_ = rate;
    requestRenderer_ = &renderer;
    const std::uint64_t ticket = ++requestsAsked_;
    SetEvent(wake_);
    // Opening a device takes the system some milliseconds; the output thread always answers.
    answered_.wait(lock, [&] { return requestsAnswered_ >= ticket; });
    return answer_;
}

void WasapiBackend::close(std::chrono::milliseconds limit) {
    std::unique_lock lock(lock_);
    if (!available_) {
        return;
    }
    answered_.wait(lock, [this] { return request_ == Request::None; });
    request_ = Request::Close;
    requestLimit_ = limit;
    const std::uint64_t ticket = ++requestsAsked_;
    SetEvent(wake_);
    // The output thread keeps to the limit itself, then stops the stream: no render call runs
    // once it has answered.
    answered_.wait(lock, [&] { return requestsAnswered_ >= ticket; });
}

bool WasapiBackend::running() {
    return running_.load(std::memory_order_acquire);
}

void WasapiBackend::publish(const Output& output) {
    queueFrames_.store(output.client ? output.target : 0, std::memory_order_relaxed);
    periodFrames_.store(output.client ? output.period : 0, std::memory_order_relaxed);
    deviceRate_.store(output.client ? output.deviceRate : 0, std::memory_order_relaxed);
    smallestPeriod_.store(output.client && output.smallestPeriod, std::memory_order_relaxed);
}

void WasapiBackend::finish(bool result) {
    {
        std::lock_guard lock(lock_);
        request_ = Request::None;
        answer_ = result;
        ++requestsAnswered_;
    }
    answered_.notify_all();
}

// Under no lock: takes the request and its arguments, carries it out, answers.
void WasapiBackend::serveRequest(Output& output) {
    Request request;
    std::optional<std::string> device;
    unsigned rate = 0;
    AudioRenderer* renderer = nullptr;
    std::chrono::milliseconds limit{0};
    {
        std::lock_guard lock(lock_);
        request = request_;
        device = requestDevice_;
        rate = requestRate_;
        renderer = requestRenderer_;
        limit = requestLimit_;
    }
    switch (request) {
    case Request::None:
    case Request::Quit:
        return;
    case Request::Open: {
        if (output.wanted) {
            finish(false);
            return;
        }
        output.chosen = device ? std::optional<std::wstring>(wideFromUtf8(*device)) : std::nullopt;
        if (output.chosen && output.chosen->empty()) {
            finish(false);
            return;
        }
        output.renderer = renderer;
        output.rate = rate;
        output.lost = false;
        // A device that is not there now (unplugged, or the audio service not back yet) is
        // waited for: the output opens on it once it is.
        const bool opened = output.start();
        output.lost = !opened;
        output.wanted = true;
        publish(output);
        running_.store(opened, std::memory_order_release);
        finish(true);
        return;
    }
    case Request::Close:
        if (output.client) {
            output.drainAndRelease(static_cast<DWORD>(std::max<long long>(limit.count(), 0)));
        }
        output.wanted = false;
        output.renderer = nullptr;
        running_.store(false, std::memory_order_release);
        publish(output);
        finish(true);
        return;
    }
}

void WasapiBackend::run() {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        Output output;
        output.noticed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        output.ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        const bool made = SUCCEEDED(com) && output.noticed && output.ready && output.connect();
        {
            std::lock_guard lock(lock_);
            started_ = true;
            available_ = made;
        }
        answered_.notify_all();
        AskRealtimePriority();

        ULONGLONG lastWatch = GetTickCount64();
        for (;;) {
            const HANDLE events[] = {static_cast<HANDLE>(wake_), output.noticed, output.ready};
            const DWORD count = output.client ? 3 : (made ? 2 : 1);
            const DWORD woken =
                WaitForMultipleObjects(count, events, FALSE, output.wanted ? kWatchMs : INFINITE);
            if (woken == WAIT_OBJECT_0) {
                bool quit = false;
                {
                    std::lock_guard lock(lock_);
                    quit = request_ == Request::Quit;
                }
                if (quit) {
                    break;
                }
                serveRequest(output);
            }
            // Whether the device is back, gone, or the default moved: when the system says so,
            // and now and then in case it does not.
            const ULONGLONG now = GetTickCount64();
            const bool noticed = output.watch && (output.watch->devicesChanged.exchange(false) |
                                                  output.watch->defaultChanged.exchange(false));
            if (output.wanted && (noticed || now - lastWatch >= kWatchMs)) {
                lastWatch = now;
                if (!output.client) {
                    running_.store(output.start(), std::memory_order_release);
                } else if (output.chosen && !output.chosenPresent()) {
                    // Gone, though the stream may still play (moved elsewhere by the system):
                    // nothing more reaches a device the user did not pick.
                    output.release();
                    output.lost = true;
                    running_.store(false, std::memory_order_release);
                } else if (!output.chosen && output.defaultId() != output.openedId) {
                    output.fadeOutAndRelease();
                    running_.store(output.start(), std::memory_order_release);
                }
            }
            if (output.client && !output.feed()) {
                // The device went away (or changed its format): the default output goes on on
                // the new default device at once; a chosen one waits for that device, and what
                // sounded meanwhile is not heard when it is back.
                output.release();
                const bool back = output.start();
                output.lost = !back;
                running_.store(back, std::memory_order_release);
            }
            if (output.client) {
                publish(output);
            }
        }
    }
    {
        std::lock_guard lock(lock_);
        request_ = Request::None;
        ++requestsAnswered_;
    }
    answered_.notify_all();
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
}

} // namespace audiolib
