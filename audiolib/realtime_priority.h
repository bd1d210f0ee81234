#pragma once

namespace audiolib {

// Asks for round-robin real-time scheduling of the calling thread, below the sound server's own
// threads, so that a machine busy with other work does not keep the output off the processor
// for longer than its queue lasts. Granted where the user may (root, or a real-time limit such
// as an audio group's); elsewhere the thread keeps its ordinary priority and the queue's depth
// alone carries it. Children started from the thread get ordinary scheduling.
void AskRealtimePriority();

} // namespace audiolib
