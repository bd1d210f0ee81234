/*
 * These tests follow the audio library from its image to a file on disk, from there to functions
 * looked up by name, and through the failures on the way. Extraction is tried on temporary
 * directories; the BindingTest cases look functions up through an AudioLibraryLoader, with the
 * fatal handler replaced by one that throws; the death tests let a child process really end. The
 * stub library shows that a call arrived: its BASS_Init gives 4200 plus the device, plus 1 at
 * 44,100 Hz, so device 3 gives 4204. The last test swaps the whole function table for a fake.
 */
#include "audio_binding/audio_library.h"
#include "audio_binding/audio_library_extraction.h"
#include "audio_binding/audio_library_loader.h"
#include "embedded/audio_library_image.h"
#include "tests/platform/temp_dir.h"
#include "tests/support/fake_audio_library.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<std::uint8_t> contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Carries the whole failure out of the loader to failureOf(). The base class gets the function's
// name, so that what() says which lookup was refused.
struct Refused : std::runtime_error {
    explicit Refused(const AudioLibraryFailure& f)
        : std::runtime_error(f.function)
        , failure(f) {}
    AudioLibraryFailure failure;
};

// Binding failures reach the test as an exception instead of ending the process.
class BindingTest : public ::testing::Test {
protected:
    // When a handler returns, the process ends, as the death tests below show. This one throws
    // instead, so control leaves function() and the test goes on.
    ScopedOverride<AudioLibraryFatalHandler> refuse{
        audioLibraryFatalHandler, [](const AudioLibraryFailure& f) { throw Refused(f); }};

    // For lookups that must fail. One that succeeds marks the test as failed and gives an empty
    // failure, so the caller's own checks still run.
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
    // Nothing loads these bytes, so they need not be a whole library; the test only compares what
    // was written.
    const std::vector<std::uint8_t> image = {0x7F, 'E', 'L', 'F', 1, 2, 3};
    ExtractAudioLibraryTo(dir.path().string(), image);
    EXPECT_EQ(contentOf(dir.path() / "bass.dll"), image);
    // Counts the directory's entries: 1 means bass.dll alone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

std::vector<std::uint8_t> stubLibrary() {
    return contentOf(fs::path(STUB_LIBRARY_DIR) / "bass.dll");
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the caller goes on.
void writeContent(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Tells a file put in the place of another from one left alone, even where both hold the same
// bytes. stat() follows links, so a link gives its target's inode.
ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

TEST(AudioLibraryExtraction, LeavesAPresentLibraryAsItIs) {
    TempDir dir;
    const auto path = dir.path() / "bass.dll";
    // A whole library, since only such a one is left in place. The image offered below differs
    // from it, so an overwrite would show in the content.
    const std::vector<std::uint8_t> older = stubLibrary();
    writeContent(path, older);
    fs::permissions(path, fs::perms::owner_read);
    struct stat before {};
    ::stat(path.c_str(), &before);
    // An error code converts to true when it holds an error, so leaving the library alone counts
    // as success.
    EXPECT_FALSE(ExtractAudioLibraryTo(dir.path().string(), std::vector<std::uint8_t>{1, 2, 3}));
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_EQ(contentOf(path), older);
    // The inode shows a replacement, the mode a change of permissions, and the modification time a
    // rewrite in place with the same bytes.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode) << "this file system has no hidden attribute";
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

// What a crash, a full disk or a stray copy can leave in the library's place: anything that is
// not a whole library for this system would end every start in the error box, or with a bus
// error inside the system's loader for a cut-off one, so it is written again; a whole library is
// somebody's and stays. Either way the library then loads.
TEST_F(BindingTest, WhatIsNotAWholeLibraryOfThisSystemIsWrittenAgainAndThenLoads) {
    const std::vector<std::uint8_t> stub = stubLibrary();
    // Makes sure that the cuts at 4, 40 and 64 bytes are real cuts, and that half of the file
    // still reaches well past the ELF header.
    ASSERT_GT(stub.size(), 1024u);
    const auto cut = [&](std::size_t size) {
        return std::vector<std::uint8_t>(stub.begin(), stub.begin() + std::ptrdiff_t(size));
    };
    // The size stays right and one header byte is wrong, so these rows fail if only the length is
    // looked at. In an ELF header byte 4 is the class, byte 5 the byte order and byte 16 the start
    // of the file type.
    const auto changed = [&](std::size_t at, std::uint8_t value) {
        std::vector<std::uint8_t> bytes = stub;
        bytes[at] = value;
        return bytes;
    };
    // The row below flips one bit of it, so the result is another machine whatever this one is:
    // 0x3E on x86-64 becomes 0x7E.
    const std::uint8_t ourMachine = stub[18]; // e_machine, little end first
    const struct {
        const char* name;
        std::vector<std::uint8_t> present; // written as bass.dll
        bool linked;                       // bass.dll is a link to a file holding it
        // Whether the file holding the bytes must have a new inode afterwards.
        bool rewritten;
    } rows[] = {
        {"empty", {}, false, true},
        {"text", {'a', 'n', ' ', 'o', 'l', 'd', 'e', 'r'}, false, true},
        {"the magic number alone", cut(4), false, true},
        {"cut inside the ELF header", cut(40), false, true},
        {"the ELF header alone", cut(64), false, true},
        {"cut to half its size", cut(stub.size() / 2), false, true},
        {"one byte short", cut(stub.size() - 1), false, true},
        {"32-bit", changed(4, 1), false, true},
        {"big-endian", changed(5, 2), false, true},
        {"another machine", changed(18, std::uint8_t(ourMachine ^ 0x40)), false, true},
        {"a program, not a library", changed(16, 2), false, true},
        {"a whole library", stub, false, false},
        {"a link to a whole library", stub, true, false},
        {"a link to a cut-off library", cut(stub.size() / 2), true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const fs::path path = dir.path() / "bass.dll";
        // The file that really holds the bytes. In the linked rows bass.dll is a relative link,
        // resolved in its own directory, so it leads to elsewhere.so beside it.
        const fs::path holder = row.linked ? dir.path() / "elsewhere.so" : path;
        writeContent(holder, row.present);
        if (row.linked)
            fs::create_symlink("elsewhere.so", path);
        const ino_t before = inodeOf(holder);
        EXPECT_FALSE(ExtractAudioLibraryTo(dir.path(), stub));
        // In the row with a link to a cut-off library it is the link's target that must be
        // replaced; the next check wants the link itself still there.
        EXPECT_EQ(inodeOf(holder) != before, row.rewritten);
        EXPECT_EQ(fs::is_symlink(path), row.linked);
        // Holds for kept and rewritten files alike, as the whole library in the rows is the same
        // stub that is offered as the image.
        EXPECT_EQ(contentOf(path), stub);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
                  row.linked ? 2 : 1)
            << "no temporary file is left behind";
        AudioLibraryLoader loader(dir.path());
        // The lookup gives an untyped address. decltype takes the signature from the declared
        // function without evaluating or calling it.
        const auto init = reinterpret_cast<decltype(&::BASS_Init)>(loader.function("BASS_Init"));
        EXPECT_EQ(init(3, 44100, 0, nullptr, nullptr), 4204);
    }
}

// A file that is no whole library is never handed to the system's loader, even when it could not
// be written again; the error box says what is wrong with it, and why it could not be replaced.
TEST_F(BindingTest, ALibraryThatCannotBeLoadedOrReplacedIsNamedWithItsCause) {
    const std::vector<std::uint8_t> stub = stubLibrary();
    // Each row puts something unusable at the path and lists the fragments that the error text
    // must then contain.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::vector<std::string> named; // in the box's text
    } rows[] = {
        {"cut off",
         [&](const fs::path& path) {
             writeContent(path, std::vector<std::uint8_t>(
                                    stub.begin(), stub.begin() + std::ptrdiff_t(stub.size() / 2)));
         },
         {"不完整"}},
        {"text",
         [&](const fs::path& path) { std::ofstream(path) << "not a library"; },
         {"不是动态库"}},
        {"a directory",
         [](const fs::path& path) { fs::create_directory(path); },
         {"无法写入", std::strerror(EISDIR), "不是普通文件"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        const fs::path path = dir.path() / "bass.dll";
        row.make(path);
        // The loader learns its directory and the outcome of the extraction in one step, before
        // the first lookup. The directory row passes on a real error, whose system message must
        // appear in the text; the other rows pass an empty code.
        AudioLibraryLoader loader;
        // Only the directory cannot be replaced; the others are looked at as they are.
        loader.loadFrom(dir.path(), fs::is_directory(path) ? ExtractAudioLibraryTo(dir.path(), stub)
                                                           : std::error_code());
        const AudioLibraryFailure failure = failureOf(loader, "BASS_Init");
        // Set although something is there at the path: the flag also covers a library that cannot
        // be used, as opposed to a function missing from a loaded one.
        EXPECT_TRUE(failure.libraryMissing);
        const std::string text = AudioLibraryErrorText(failure);
        EXPECT_THAT(text, ::testing::HasSubstr(path.string()));
        for (const std::string& part : row.named)
            EXPECT_THAT(text, ::testing::HasSubstr(part));
    }
}

TEST(AudioLibraryExtraction, TheWrittenLibraryMayBeRunByAll) {
    TempDir dir;
    ExtractAudioLibraryTo(dir.path(), std::vector<std::uint8_t>{1, 2, 3});
    // Compares the whole set of bits, 0755, so a file left readable by its owner alone fails, and
    // so does one that others may write.
    EXPECT_EQ(fs::status(dir.path() / "bass.dll").permissions(),
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                  fs::perms::others_read | fs::perms::others_exec);
}

TEST(AudioLibraryExtraction, AnUnwritableDirectoryIsNoError) {
    // The returned code is not looked at: the call must come back without throwing, and must not
    // create the missing directories to make room for the file.
    ExtractAudioLibraryTo("/nonexistent/directory", std::vector<std::uint8_t>{1});
    EXPECT_FALSE(fs::exists("/nonexistent/directory/bass.dll"));
}

TEST(AudioLibraryExtraction, TheEmbeddedImageIsTheBuiltLibrary) {
    const auto built = contentOf(SB_AUDIO_LIBRARY_FILE);
    // Without this, an unreadable file and an empty image would compare as equal.
    ASSERT_FALSE(built.empty());
    const auto image = assets::audio::libraryImage.bytes();
    // Given both ends of both ranges, std::equal also compares the lengths, so an image that is
    // only the beginning of the file fails.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), built.begin(), built.end()));
}

TEST_F(BindingTest, LooksFunctionsUpByNameInTheDirectoryFirst) {
    AudioLibraryLoader loader(STUB_LIBRARY_DIR);
    const auto init = reinterpret_cast<decltype(&::BASS_Init)>(loader.function("BASS_Init"));
    EXPECT_EQ(init(3, 44100, 0, nullptr, nullptr), 4204);
    const auto stop =
        reinterpret_cast<decltype(&::BASS_ChannelStop)>(loader.function("BASS_ChannelStop"));
    // The stub doubles the handle, so 42 shows that the second lookup gave its own function and
    // that the argument arrived.
    EXPECT_EQ(stop(21), 42);
}

TEST_F(BindingTest, TheLibraryIsLoadedOnTheFirstLookupNotBefore) {
    TempDir dir;
    // Made while the directory is still empty, and the library is copied in afterwards. A loader
    // that opened the file on construction would have found nothing.
    AudioLibraryLoader loader(dir.path().string());
    fs::copy_file(fs::path(STUB_LIBRARY_DIR) / "bass.dll", dir.path() / "bass.dll");
    EXPECT_NE(loader.function("BASS_Init"), nullptr);
}

// The program loads the library ahead of its first call on a thread of its own. A file that is
// no whole library and could not be written again (a folder this user may not write) is left
// alone there as well, and the first call says why; a whole one is loaded there.
TEST_F(BindingTest, LoadingAheadTakesAWholeLibraryOnlyAndLeavesTheFailureToTheFirstCall) {
    const std::vector<std::uint8_t> stub = stubLibrary();
    const std::error_code readOnly = std::make_error_code(std::errc::permission_denied);
    // The ELF header alone, a quarter, a half, and all but the last byte: each begins like a real
    // library, so the start of the file does not give the fault away.
    for (const std::size_t size :
         {std::size_t{64}, stub.size() / 4, stub.size() / 2, stub.size() - 1}) {
        SCOPED_TRACE(size);
        TempDir dir;
        writeContent(dir.path() / "bass.dll",
                     std::vector<std::uint8_t>(stub.begin(), stub.begin() + std::ptrdiff_t(size)));
        AudioLibraryLoader loader;
        loader.loadFrom(dir.path(), readOnly);
        // The handler's exception would leave this thread uncaught and end the test program
        // through std::terminate, so preload() has to keep the failure to itself. The join makes
        // sure it is done before the lookup.
        std::thread([&] { loader.preload(); }).join();
        // The text must give both causes: what is wrong with the file, and why it was not
        // replaced.
        const std::string text = AudioLibraryErrorText(failureOf(loader, "BASS_Init"));
        EXPECT_THAT(text, ::testing::HasSubstr("不完整"));
        EXPECT_THAT(text, ::testing::HasSubstr(readOnly.message()));
    }
    TempDir dir;
    writeContent(dir.path() / "bass.dll", stub);
    AudioLibraryLoader loader;
    loader.loadFrom(dir.path());
    std::thread([&] { loader.preload(); }).join();
    // With the file gone, the lookup can succeed only if preload() had loaded the library; on
    // Linux a mapped library outlives the removal of its name.
    fs::remove(dir.path() / "bass.dll");
    const auto init = reinterpret_cast<decltype(&::BASS_Init)>(loader.function("BASS_Init"));
    EXPECT_EQ(init(3, 44100, 0, nullptr, nullptr), 4204);
}

TEST_F(BindingTest, AnEmptyLibraryLeftByAnInterruptedWriteLoadsOnceExtractedAgain) {
    TempDir dir;
    // Opening the stream creates the file, and nothing is written to it, so it has zero bytes.
    std::ofstream(dir.path() / "bass.dll", std::ios::binary).flush();
    ExtractAudioLibraryTo(dir.path(), contentOf(fs::path(STUB_LIBRARY_DIR) / "bass.dll"));
    AudioLibraryLoader loader(dir.path());
    const auto init = reinterpret_cast<decltype(&::BASS_Init)>(loader.function("BASS_Init"));
    EXPECT_EQ(init(3, 44100, 0, nullptr, nullptr), 4204);
}

// A folder named in GBK bytes, not UTF-8 (as a folder copied from a Chinese system often is): the
// library is written into that very folder and loaded from it.
TEST_F(BindingTest, ExtractsIntoAndLoadsFromAFolderWhoseNameIsNotUtf8) {
    TempDir dir;
    // 0xD2 begins a two-byte UTF-8 sequence, but 0xF4 cannot continue one, so the name is not
    // valid UTF-8. A path on Linux keeps the bytes as they are.
    const fs::path folder = dir.path() / "\xD2\xF4\xD0\xA7"; // 音效 in GBK
    fs::create_directory(folder);
    EXPECT_FALSE(ExtractAudioLibraryTo(folder, stubLibrary()));
    EXPECT_EQ(contentOf(folder / "bass.dll"), stubLibrary());
    // A name converted on the way would have made a second folder beside this one.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    AudioLibraryLoader loader(folder);
    const auto init = reinterpret_cast<decltype(&::BASS_Init)>(loader.function("BASS_Init"));
    EXPECT_EQ(init(3, 44100, 0, nullptr, nullptr), 4204);
}

TEST_F(BindingTest, AMissingFunctionIsFatalAndNamesLibraryAndFunction) {
    AudioLibraryLoader loader(STUB_LIBRARY_DIR);
    // The stub library has no such function, so the library itself loads and only the lookup
    // fails; hence libraryMissing is false below.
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
    // Constructing a loader on an empty directory raises nothing; the failure belongs to the
    // lookup.
    AudioLibraryLoader loader(dir.path().string());
    const auto failure = failureOf(loader, "BASS_GetDeviceInfo");
    EXPECT_TRUE(failure.libraryMissing);
    EXPECT_THAT(AudioLibraryErrorText(failure),
                ::testing::AllOf(::testing::HasSubstr("bass.dll"),
                                 ::testing::HasSubstr("BASS_GetDeviceInfo")));
}

TEST(AudioLibraryBindingDeathTest, TheProcessEndsWithExitCodeMinusOne) {
    // In this style the child runs the test program afresh up to the statement, instead of going
    // on from a fork, which is unsound once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const ScopedOverride box(audioLibraryFatalHandler, [](const AudioLibraryFailure& f) {
                // Only prints and returns, so the exit is the work of the code that called the
                // handler. Status 255 is -1 cut to the eight bits a parent process sees.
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
    // The handler is not replaced here, so the program's own one runs, on a thread that is not the
    // main one. The process ends inside the lookup, before join() can return.
    EXPECT_EXIT(std::thread([] {
                    AudioLibraryLoader loader(STUB_LIBRARY_DIR);
                    loader.function("BASS_StreamFree");
                }).join(),
                ::testing::ExitedWithCode(255), "bass.dll.*BASS_StreamFree");
}

TEST(AudioLibraryTable, AFakeTakesThePlaceOfTheLibraryAndIsRemovedAfter) {
    // A copy of the table, to compare with after the fake is gone.
    const AudioLibrary before = Audio();
    {
        FakeAudioLibrary fake;
        fake.setDevices({"Default", "Speakers A"});
        // Handles are given out in this order: 7, then 0 as for a failed call, and from then on
        // the fake's own, the first being 1000.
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
        // Two device queries, three stream creations, the volume and the play, in that order; so
        // index 2 is the first creation, 5 the volume and 6 the play. Setting up the fake is not
        // recorded.
        ASSERT_EQ(calls.size(), 7u);
        EXPECT_EQ(calls[2],
                  (AudioCall{"BASS_StreamCreateFile",
                             {1, static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(clip)),
                              0, 3, 0}}));
        // The volume is a float and is kept apart from the list of integer arguments.
        EXPECT_EQ(calls[5],
                  (AudioCall{"BASS_ChannelSetAttribute", {7, BASS_ATTRIBUTE_VOLUME}, 0.5f}));
        EXPECT_EQ(calls[6], (AudioCall{"BASS_ChannelPlay", {7, 1}}));
    }
    // The end of the block destroyed the fake, and the table must again hold the same function
    // addresses as before. They are compared, not called.
    EXPECT_EQ(Audio().BASS_Init, before.BASS_Init);
    EXPECT_EQ(Audio().BASS_Init, BoundAudioLibrary().BASS_Init);
}

} // namespace
