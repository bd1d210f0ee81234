#pragma once

namespace audiolib {

// Raises the calling output thread above the ordinary ones, so that a machine busy with other work
// does not keep the output off the processor for longer than its queue lasts. On Linux it asks
// for round-robin real-time scheduling below the sound server's own threads, granted where the
// user may (root, or a real-time limit such as an audio group's); elsewhere the thread keeps its
// ordinary priority and the queue's depth alone carries it, and children started from the thread
// get ordinary scheduling. On Windows it registers the thread with the multimedia class scheduler
// for professional audio, or, where that service does not run, takes the highest priority of its
// process's class.
void AskRealtimePriority();

} // namespace audiolib
