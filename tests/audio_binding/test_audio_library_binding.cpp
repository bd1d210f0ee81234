#include "audio_binding/audio_library.h"
#include "audio_binding/audio_library_extraction.h"
#include "audio_binding/audio_library_loader.h"
#include "embedded/audio_library_image.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/fake_audio_library.h"

#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Refused : std::runtime_error {
    explicit Refused(const AudioLibraryFailure& f)
        : std::runtime_error(f.function)
        , failure(f) {}
    AudioLibraryFailure failure;
};

// Binding failures reach the test as an exception instead of ending the process.
class BindingTest : public ::testing::Test {
protected:
    ScopedOverride<AudioLibraryFatalHandler> refuse{
        audioLibraryFatalHandler, [](const AudioLibraryFailure& f) { throw Refused(f); }};

    AudioLibraryFailure failureOf(AudioLibraryLoader& loader, const char* name) {
        try {
            loader.function(name);
        } catch (const Refused& refused) {
            return refused.failure;
        }
        ADD_FAILURE() << name << " was found";
        return {};
    }
};

TEST(AudioLibraryExtraction, WritesTheImageWhenNoLibraryIsThere) {
    TempDir dir;
    const std::vector<std::uint8_t> image = {0x7F, 'E', 'L', 'F', 1, 2, 3};
    ExtractAudioLibraryTo(dir.path().string(), image);
    EXPECT_EQ(contentOf(dir.path() / "bass.dll"), image);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

TEST(AudioLibraryExtraction, LeavesAPresentLibraryAsItIs) {
    TempDir dir;
    const auto path = dir.path() / "bass.dll";
    std::ofstream(path, std::ios::binary) << "an older library";
    fs::permissions(path, fs::perms::owner_read);
    struct stat before {};
    ::stat(path.c_str(), &before);
    ExtractAudioLibraryTo(dir.path().string(), std::vector<std::uint8_t>{1, 2, 3});
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(contentOf(path),
              std::vector<std::uint8_t>(std::string_view("an older library").begin(),
                                        std::string_view("an older library").end()));
    EXPECT_EQ(after.st_mode, before.st_mode) << "this file system has no hidden attribute";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// What a crash can leave behind after an earlier write: an empty bass.dll, which could never load
// and would end every later start in the error box, is written again; a file with any content
// at all is somebody's library and stays.
TEST(AudioLibraryExtraction, AnEmptyLibraryIsWrittenAgainAndAnyOtherStays) {
    const std::vector<std::uint8_t> image = {0x7F, 'E', 'L', 'F', 4, 5, 6};
    const struct {
        std::string_view present;
        bool rewritten;
    } cases[] = {{"", true},
                 {"\x7F", false},
                 {"\x7F"
                  "ELF",
                  false}};
    for (const auto& [present, rewritten] : cases) {
        TempDir dir;
        const auto path = dir.path() / "bass.dll";
        std::ofstream(path, std::ios::binary) << present;
        ExtractAudioLibraryTo(dir.path(), image);
        const std::vector<std::uint8_t> expected =
            rewritten ? image : std::vector<std::uint8_t>(present.begin(), present.end());
        EXPECT_EQ(contentOf(path), expected) << "present: " << present.size() << " bytes";
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

TEST(AudioLibraryExtraction, TheWrittenLibraryMayBeRunByAll) {
    TempDir dir;
    ExtractAudioLibraryTo(dir.path(), std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_EQ(fs::status(dir.path() / "bass.dll").permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
}

TEST(AudioLibraryExtraction, AnUnwritableDirectoryIsNoError) {
    ExtractAudioLibraryTo("/nonexistent/directory", std::vector<std::uint8_t>{1});
    EXPECT_FALSE(fs::exists("/nonexistent/directory/bass.dll"));
}

TEST(AudioLibraryExtraction, TheEmbeddedImageIsTheBuiltLibrary) {
    const auto built = contentOf(SB_AUDIO_LIBRARY_FILE);
    ASSERT_FALSE(built.empty());
    const auto image = assets::audio::libraryImage.bytes();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), built.begin(), built.end()));
}

TEST_F(BindingTest, LooksFunctionsUpByNameInTheDirectoryFirst) {
    AudioLibraryLoader loader(STUB_LIBRARY_DIR);
    const auto init = reinterpret_cast<decltype(&::BASS_Init)>(loader.function("BASS_Init"));
    EXPECT_EQ(init(3, 44100, 0, nullptr, nullptr), 4204);
    const auto stop =
        reinterpret_cast<decltype(&::BASS_ChannelStop)>(loader.function("BASS_ChannelStop"));
    EXPECT_EQ(stop(21), 42);
}

TEST_F(BindingTest, TheLibraryIsLoadedOnTheFirstLookupNotBefore) {
    TempDir dir;
    AudioLibraryLoader loader(dir.path().string());
    fs::copy_file(fs::path(STUB_LIBRARY_DIR) / "bass.dll", dir.path() / "bass.dll");
    EXPECT_NE(loader.function("BASS_Init"), nullptr);
}

TEST_F(BindingTest, AnEmptyLibraryLeftByAnInterruptedWriteLoadsOnceExtractedAgain) {
    TempDir dir;
    std::ofstream(dir.path() / "bass.dll", std::ios::binary).flush();
    ExtractAudioLibraryTo(dir.path(), contentOf(fs::path(STUB_LIBRARY_DIR) / "bass.dll"));
    AudioLibraryLoader loader(dir.path());
    const auto init = reinterpret_cast<decltype(&::BASS_Init)>(loader.function("BASS_Init"));
    EXPECT_EQ(init(3, 44100, 0, nullptr, nullptr), 4204);
}

TEST_F(BindingTest, AMissingFunctionIsFatalAndNamesLibraryAndFunction) {
    AudioLibraryLoader loader(STUB_LIBRARY_DIR);
    const auto failure = failureOf(loader, "BASS_Free");
    EXPECT_EQ(failure.library, "bass.dll");
    EXPECT_EQ(failure.function, "BASS_Free");
    EXPECT_FALSE(failure.libraryMissing);
    EXPECT_THAT(
        AudioLibraryErrorText(failure),
        ::testing::AllOf(::testing::HasSubstr("bass.dll"), ::testing::HasSubstr("BASS_Free")));
}

TEST_F(BindingTest, AMissingLibraryIsFatalOnTheFirstCall) {
    TempDir dir;
    AudioLibraryLoader loader(dir.path().string());
    const auto failure = failureOf(loader, "BASS_GetDeviceInfo");
    EXPECT_TRUE(failure.libraryMissing);
    EXPECT_THAT(AudioLibraryErrorText(failure),
                ::testing::AllOf(::testing::HasSubstr("bass.dll"),
                                 ::testing::HasSubstr("BASS_GetDeviceInfo")));
}

TEST(AudioLibraryBindingDeathTest, TheProcessEndsWithExitCodeMinusOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const ScopedOverride box(audioLibraryFatalHandler, [](const AudioLibraryFailure& f) {
                std::fprintf(stderr, "box: %s\n", AudioLibraryErrorText(f).c_str());
            });
            AudioLibraryLoader loader(STUB_LIBRARY_DIR);
            loader.function("BASS_StreamFree");
        },
        ::testing::ExitedWithCode(255), "box: .*bass.dll.*BASS_StreamFree");
}

// Off the GUI thread no box can be shown: the text goes to stderr and the process still ends.
TEST(AudioLibraryBindingDeathTest, OffTheGuiThreadTheTextGoesToStderr) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::thread([] {
                    AudioLibraryLoader loader(STUB_LIBRARY_DIR);
                    loader.function("BASS_StreamFree");
                }).join(),
                ::testing::ExitedWithCode(255), "bass.dll.*BASS_StreamFree");
}

TEST(AudioLibraryTable, AFakeTakesThePlaceOfTheLibraryAndIsRemovedAfter) {
    const AudioLibrary before = Audio();
    {
        FakeAudioLibrary fake;
        fake.setDevices({"Default", "Speakers A"});
        fake.setStreamHandles({7, 0});
        BASS_DEVICEINFO info{};
        EXPECT_TRUE(Audio().BASS_GetDeviceInfo(2, &info));
        EXPECT_STREQ(info.name, "Speakers A");
        EXPECT_FALSE(Audio().BASS_GetDeviceInfo(3, &info));
        const char clip[] = "mp3";
        EXPECT_EQ(Audio().BASS_StreamCreateFile(1, clip, 0, 3, 0), 7u);
        EXPECT_EQ(Audio().BASS_StreamCreateFile(1, clip, 0, 3, 0), 0u);
        EXPECT_EQ(Audio().BASS_StreamCreateFile(1, clip, 0, 3, 0), 1000u);
        Audio().BASS_ChannelSetAttribute(7, BASS_ATTRIBUTE_VOLUME, 0.5f);
        Audio().BASS_ChannelPlay(7, 1);
        const auto calls = fake.calls();
        ASSERT_EQ(calls.size(), 7u);
        EXPECT_EQ(calls[2],
                  (AudioCall{"BASS_StreamCreateFile",
                             {1, static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(clip)),
                              0, 3, 0}}));
        EXPECT_EQ(calls[5],
                  (AudioCall{"BASS_ChannelSetAttribute", {7, BASS_ATTRIBUTE_VOLUME}, 0.5f}));
        EXPECT_EQ(calls[6], (AudioCall{"BASS_ChannelPlay", {7, 1}}));
    }
    EXPECT_EQ(Audio().BASS_Init, before.BASS_Init);
    EXPECT_EQ(Audio().BASS_Init, BoundAudioLibrary().BASS_Init);
}

} // namespace
