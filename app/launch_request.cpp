/*
 * Turns the command line into one request, hands it to the running board through the single
 * instance, and maps the outcome to an exit code, or to nothing when this start goes on. The
 * program does this twice: HandOverToRunningBoard first asks without claiming, then
 * ClaimOrHandOver may claim the board's place. The start that becomes the board then answers later
 * show and toggle requests.
 */
#include "app/launch_request.h"

#include "hotkeys/visibility_toggle.h"

#include <cstdio>

namespace {

constexpr char kShow[] = "show";
constexpr char kToggle[] = "toggle";

// --play and --stop need a board that runs: starting one to press its button is not wanted.
constexpr LaunchOption kOptions[] = {
    {"--show", kShow, false, SingleInstance::Alone::Claim},
    {"--toggle", kToggle, false, SingleInstance::Alone::Claim},
    {"--play", kPlayRequest, true, SingleInstance::Alone::GiveUp},
    {"--stop", kStopRequest, false, SingleInstance::Alone::GiveUp},
};

void Say(const QString& line) {
    std::fputs(("soundboard: " + line + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
}

} // namespace

const std::span<const LaunchOption> kLaunchOptions(kOptions);

LaunchRequest LaunchRequestOf(const QStringList& arguments, std::span<const LaunchOption> options) {
    LaunchRequest asked{{kShow, {}}, SingleInstance::Alone::Claim, {}, {}};
    // The first entry is the program's own name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        for (const LaunchOption& option : options) {
            if (arguments[i] != QLatin1String(option.option))
                continue;
            // Replaced as a whole, so a later option also clears the argument and the error of an
            // earlier one: "--play 7 --stop" asks for a stop with no argument.
            asked = {{option.kind, {}}, option.alone, arguments[i], {}};
            if (!option.takesArgument)
                break;
            // The next argument is taken as it stands and skipped, even if it looks like an
            // option: "--play --stop" asks to play "--stop", which the board then refuses.
            if (i + 1 == arguments.size())
                asked.error = QStringLiteral("%1 needs a value after it").arg(arguments[i]);
            else
                asked.request.argument = arguments[++i].toUtf8();
            break;
        }
    }
    return asked;
}

namespace {

// The exit code for what became of the request, or nothing when this start goes on as the board
// (or, with `alone` GiveUp standing in for a later claim, may go on to claim).
std::optional<int> Ended(const LaunchRequest& asked, const SingleInstance::Outcome& outcome,
                         SingleInstance::Alone alone) {
    for (const QString& note : outcome.notes)
        Say(note);
    switch (outcome.result) {
    case SingleInstance::Outcome::Claimed:
        return std::nullopt;
    case SingleInstance::Outcome::Taken:
        return 0;
    case SingleInstance::Outcome::Refused:
        Say(QStringLiteral("the running board refused %1: %2")
                .arg(asked.option, QString::fromUtf8(outcome.reason)));
        return 1;
    case SingleInstance::Outcome::NoneRunning:
        // This is the option's own choice, not what the instance was asked with:
        // HandOverToRunningBoard passes GiveUp to the instance for every option, so a plain start
        // gets here and goes on, while --play ends with 1.
        if (alone == SingleInstance::Alone::Claim)
            return std::nullopt;
        Say(QStringLiteral("no board is running to take %1").arg(asked.option));
        return 1;
    }
    // A result that none of the cases names counts as a failure.
    return 1;
}

} // namespace

std::optional<int> HandOverToRunningBoard(SingleInstance& instance, const QStringList& arguments) {
    const LaunchRequest asked = LaunchRequestOf(arguments);
    // A faulty command line ends with 2 before the instance is asked anything, apart from the 1
    // for a refused request or no board.
    if (!asked.error.isEmpty()) {
        Say(asked.error);
        return 2;
    }
    return Ended(asked, instance.handOverOrClaim(asked.request, SingleInstance::Alone::GiveUp),
                 asked.alone);
}

std::optional<int> ClaimOrHandOver(SingleInstance& instance, const QStringList& arguments) {
    // The error is not looked at here: HandOverToRunningBoard must have run before with the same
    // arguments, and has ended the start if there was one.
    const LaunchRequest asked = LaunchRequestOf(arguments);
    return Ended(asked, instance.handOverOrClaim(asked.request, asked.alone), asked.alone);
}

void AnswerLaunchRequests(SingleInstance& instance) {
    // The inner lambda copies `ask`, since the parameter is gone by the time a request arrives.
    const auto answerWith = [](VisibilityBurst::Ask ask) {
        return [ask](const SingleInstance::Request& request) {
            LaunchVisibilityRequest(ask, request.launched);
            return SingleInstance::Answer{true, {}};
        };
    };
    instance.accept(kShow, answerWith(VisibilityBurst::Ask::Show));
    instance.accept(kToggle, answerWith(VisibilityBurst::Ask::Toggle));
}
