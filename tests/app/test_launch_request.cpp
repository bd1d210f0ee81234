#include "app/launch_request.h"

#include <gtest/gtest.h>

TEST(LaunchRequest, TheCommandLineAsksToShowOrToToggleAndNothingElse) {
    using Request = SingleInstance::Request;
    struct Case {
        QStringList arguments;
        Request request;
    };
    const Case cases[] = {
        {{"soundboard"}, Request::Show},
        {{"soundboard", "--show"}, Request::Show},
        {{"soundboard", "--toggle"}, Request::Toggle},
        {{"soundboard", "--show", "--toggle"}, Request::Toggle},
        {{"soundboard", "--toggle", "--show"}, Request::Show},
        {{"soundboard", "--toggle", "extra", "-x"}, Request::Toggle},
        {{"soundboard", "--help", "toggle", "-toggle", "--toggle=1", "--TOGGLE"}, Request::Show},
        // The program's own name is not an argument.
        {{"--toggle"}, Request::Show},
        {{}, Request::Show},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(LaunchRequestOf(c.arguments), c.request);
    }
}
