/*
 * Checks how a command line becomes a launch request: its kind, its value, how to act when alone,
 * and the error. Each test runs a table of argument lists through one helper; the first uses the
 * program's own options, the second a table made for the test.
 */
#include "app/launch_request.h"

#include <gtest/gtest.h>

namespace {

using Alone = SingleInstance::Alone;

struct Case {
    QStringList arguments;
    QByteArray kind;
    QByteArray argument;
    Alone alone;
    QString error;
};

// The joined arguments label each failure, since all rows fail through these same lines.
void Check(const Case& c, std::span<const LaunchOption> options) {
    SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
    const LaunchRequest asked = LaunchRequestOf(c.arguments, options);
    EXPECT_EQ(asked.request.kind, c.kind);
    EXPECT_EQ(asked.request.argument, c.argument);
    EXPECT_EQ(asked.alone, c.alone);
    EXPECT_EQ(asked.error, c.error);
}

} // namespace

TEST(LaunchRequest, TheCommandLineAsksToShowOrToToggleAndNothingElse) {
    // The last known option wins, and unknown words are skipped without an error; matching is
    // exact, so --toggle=1 and --TOGGLE leave the default, show.
    const Case cases[] = {
        {{"soundboard"}, "show", {}, Alone::Claim, {}},
        {{"soundboard", "--show"}, "show", {}, Alone::Claim, {}},
        {{"soundboard", "--toggle"}, "toggle", {}, Alone::Claim, {}},
        {{"soundboard", "--show", "--toggle"}, "toggle", {}, Alone::Claim, {}},
        {{"soundboard", "--toggle", "--show"}, "show", {}, Alone::Claim, {}},
        {{"soundboard", "--toggle", "extra", "-x"}, "toggle", {}, Alone::Claim, {}},
        {{"soundboard", "--help", "toggle", "-toggle", "--toggle=1", "--TOGGLE"},
         "show",
         {},
         Alone::Claim,
         {}},
        // The program's own name is not an argument.
        {{"--toggle"}, "show", {}, Alone::Claim, {}},
        {{}, "show", {}, Alone::Claim, {}},
    };
    for (const Case& c : cases)
        Check(c, kLaunchOptions);
}

// Options that take a value and need a running board, as a table of the caller's own.
TEST(LaunchRequest, AnOptionWithAValueTakesTheNextArgumentWhateverItLooksLike) {
    const LaunchOption options[] = {
        {"--toggle", "toggle", false, Alone::Claim},
        {"--play", "play", true, Alone::GiveUp},
    };
    // In --play --toggle the second word is consumed as the value, not matched as an option. A
    // missing value still fills in kind and alone beside the error. This table has no --show, so
    // the last row gets show as the default.
    const Case cases[] = {
        {{"soundboard", "--play", "7"}, "play", "7", Alone::GiveUp, {}},
        {{"soundboard", "--play", "--toggle"}, "play", "--toggle", Alone::GiveUp, {}},
        {{"soundboard", "--play", "7", "--toggle"}, "toggle", {}, Alone::Claim, {}},
        {{"soundboard", "--toggle", "--play", "音效 3"}, "play", "音效 3", Alone::GiveUp, {}},
        {{"soundboard", "--play"}, "play", {}, Alone::GiveUp, "--play needs a value after it"},
        {{"soundboard", "--show"}, "show", {}, Alone::Claim, {}},
    };
    for (const Case& c : cases)
        Check(c, options);
}
