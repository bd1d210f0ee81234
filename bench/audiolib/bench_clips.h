#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The clips a benchmark runs over: every .mp3 file in the directories named on the command line
// that holds audio (the tag-only fixture is left out).
struct BenchClip {
    std::string path;
    std::vector<std::uint8_t> bytes;
};

inline std::vector<BenchClip> loadClips(int argc, char** argv) {
    std::vector<BenchClip> clips;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-' || !std::filesystem::is_directory(argv[i])) {
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
            if (entry.path().extension() != ".mp3" || entry.path().stem() == "tags_only") {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            clips.push_back({entry.path().string(), {std::istreambuf_iterator<char>(in), {}}});
        }
    }
    std::sort(clips.begin(), clips.end(),
              [](const BenchClip& a, const BenchClip& b) { return a.path < b.path; });
    return clips;
}
