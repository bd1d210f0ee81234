#pragma once

#include <string>
#include <vector>

// A sink monitor's recording as parec writes it with --raw --format=s16le --channels=2: the left
// channel, scaled to ±1. Empty when the file cannot be read.
std::vector<float> readRecording(const std::string& path);

// Writes interleaved stereo floats at 44,100 Hz as a 16-bit WAV file.
bool writeWav(const std::string& path, const std::vector<float>& stereo);
