#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Records a PulseAudio source (a sink's monitor) with parec, as 16-bit stereo at 44,100 Hz, from
// construction until stop(). The constructor returns once the recording has begun.
class SinkRecorder {
public:
    explicit SinkRecorder(const std::string& source, const std::string& file);
    ~SinkRecorder();
    SinkRecorder(const SinkRecorder&) = delete;
    SinkRecorder& operator=(const SinkRecorder&) = delete;

    // Ends the recording and gives the left channel, scaled to ±1.
    std::vector<double> stop();

private:
    std::string file_;
    pid_t pid_ = -1;
};

// What a recording holds: how long sound lasts, how loud and at what pitch. Measured over the
// milliseconds that hold sound, so a dropout of the loaded machine's sound server does not count
// as length or pitch.
struct Heard {
    double seconds = 0; // milliseconds with a sample above the threshold
    double span = 0;    // from the first such millisecond to the last
    double peak = 0;
    double level = 0;     // the median of the milliseconds' peaks that hold sound: the sound's own
                          // level, which a single glitch's ringing does not raise
    double frequency = 0; // from the median period
    // Where it sounded, for messages: the stretches with sound in milliseconds from the start of
    // the recording, then the recording's length, e.g. "312-1142 1160-1312 of 1900 ms".
    std::string stretches;
};
Heard analyse(const std::vector<double>& samples, double threshold = 0.05);
