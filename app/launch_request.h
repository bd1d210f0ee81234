#pragma once

#include "platform/single_instance.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <span>

// One thing a start of the program can ask of the board already running, by a command-line
// option.
struct LaunchOption {
    const char* option;          // "--toggle"
    const char* kind;            // the request's kind on the single-instance socket
    bool takesArgument;          // the next argument goes with it ("--play 7")
    SingleInstance::Alone alone; // with no board running: this start becomes the board, or fails
};

// The kinds of `soundboard --play N` and `--stop` (app/command_line_presses.h answers them).
inline constexpr char kPlayRequest[] = "play";
inline constexpr char kStopRequest[] = "stop";

// The options a start understands.
extern const std::span<const LaunchOption> kLaunchOptions;

// What a start asks of the running board, from its command line.
struct LaunchRequest {
    SingleInstance::Request request;
    SingleInstance::Alone alone;
    QString option; // as given, for messages; empty for the plain start
    QString error;  // why the command line asks nothing: an option that lacks its argument
};

// The last of `options` given counts, with its argument where it takes one; every other argument
// is ignored. A plain start, or one with none of them, asks the board to show itself, and with no
// board running becomes the board.
LaunchRequest LaunchRequestOf(const QStringList& arguments,
                              std::span<const LaunchOption> options = kLaunchOptions);

// Hands this start's request to the board already running, before this start has a display:
// a start that only hands over needs none, and is over sooner (many starts at once reach the
// board close together). Gives the exit code this start ends with now (its request taken, refused,
// or with no board to take it), or nothing when no board runs and this start is to be the board.
// What went wrong, and what the start met on its way, goes to stderr.
std::optional<int> HandOverToRunningBoard(SingleInstance& instance, const QStringList& arguments);

// Makes this start the board, once it has its display, or hands its request to a board that has
// started meanwhile; gives what HandOverToRunningBoard does.
std::optional<int> ClaimOrHandOver(SingleInstance& instance, const QStringList& arguments);

// The running board answers later starts' show and toggle requests with its window.
void AnswerLaunchRequests(SingleInstance& instance);
