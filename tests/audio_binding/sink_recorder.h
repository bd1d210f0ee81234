#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Records a sink's monitor ("a.monitor"), as 16-bit stereo at 44,100 Hz, from construction until
// stop(). The constructor returns once the recording has begun.
//
// On PipeWire (SOUNDBOARD_AUDIO_BACKEND=pipewire) the sink is recorded natively, by two
// monitor_record processes at once. A recorder that falls behind the graph on a busy machine
// loses a cycle's sound with no gap to show it, so its recording is a little shorter than what
// the sink played; two recorders seldom fall behind in the same cycle, while a loss of the sink's
// own is in both. So stop() gives the recording with the more sound. Elsewhere parec records it.
class SinkRecorder {
public:
    explicit SinkRecorder(const std::string& source, const std::string& file);
    ~SinkRecorder();
    SinkRecorder(const SinkRecorder&) = delete;
    SinkRecorder& operator=(const SinkRecorder&) = delete;

    // Ends the recording and gives the left channel, scaled to ±1.
    std::vector<double> stop();

private:
    void end();

    struct Recorder {
        std::string file;
        pid_t pid = -1;
    };
    std::vector<Recorder> recorders_;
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
