// The output thread never allocates: every allocation the process makes goes through the hooks
// below, which count those made on a thread while it renders. Clips at the mixing rate played
// whole, one after another, through decoding and mixing: none.

#include "audiolib/audio_engine.h"
#include "audiolib/bass.h"
#include "tests/audiolib/fixture_files.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <malloc.h>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

thread_local bool rendering = false;
std::atomic<int> allocations{0};

void count() {
    if (rendering) {
        ++allocations;
    }
}

} // namespace

extern "C" {
void* malloc(std::size_t size) {
    count();
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    count();
    return __libc_calloc(n, size);
}
void* realloc(void* pointer, std::size_t size) {
    count();
    return __libc_realloc(pointer, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    count();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    count();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    count();
    *out = __libc_memalign(alignment, size);
    return *out ? 0 : ENOMEM;
}
}

namespace audiolib {
namespace {

// An output the test drives itself, rendering as an output thread does.
class RenderingOutput : public OutputBackend {
public:
    std::string driver() override { return "test"; }
    std::vector<OutputDevice> devices() override { return {}; }
    bool open(const std::string*, unsigned, AudioRenderer& renderer) override {
        renderer_ = &renderer;
        return true;
    }
    void close(std::chrono::milliseconds) override { renderer_ = nullptr; }
    bool running() override { return renderer_ != nullptr; }

    // Renders `frames` in blocks of 256, counting allocations; gives the frames with sound.
    std::size_t render(std::size_t frames) {
        std::size_t sounding = 0;
        rendering = true;
        for (std::size_t done = 0; done < frames; done += 256) {
            renderer_->render(block_, 256);
            for (const float v : block_) {
                sounding += v != 0 ? 1 : 0;
            }
        }
        rendering = false;
        return sounding / 2;
    }

private:
    AudioRenderer* renderer_ = nullptr;
    float block_[2 * 256] = {};
};

TEST(RenderAllocations, NoneOverWholeClipsAtTheMixingRatePlayedOneAfterAnother) {
    RenderingOutput output;
    AudioEngine engine{output};
    ASSERT_TRUE(engine.init(1, 44100));
    for (const char* name : {"tone_1k_44100", "mpeg1_44100_stereo", "mpeg1_44100_joint",
                             "vbr_mpeg1_44100_joint", "tone_1k_44100"}) {
        SCOPED_TRACE(name);
        const auto clip = testing::readFixture(name);
        const std::uint32_t stream = engine.createStream(true, clip.data(), 0, clip.size());
        ASSERT_NE(stream, 0u);
        engine.play(stream, true);
        engine.setAttribute(stream, BASS_ATTRIBUTE_VOLUME, 0.5f);
        allocations = 0;
        EXPECT_GT(output.render(44100 * 3 / 2), 1000u) << "the clip was heard";
        engine.freeStream(stream);
        output.render(44100 / 2); // the freed stream is let go
        EXPECT_EQ(allocations, 0);
    }
    EXPECT_TRUE(engine.free());
}

} // namespace
} // namespace audiolib
