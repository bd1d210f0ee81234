#include "app/launch_request.h"

#include "hotkeys/visibility_toggle.h"

SingleInstance::Request LaunchRequestOf(const QStringList& arguments) {
    SingleInstance::Request request = SingleInstance::Request::Show;
    // The first entry is the program's own name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--toggle"))
            request = SingleInstance::Request::Toggle;
        else if (arguments[i] == QLatin1String("--show"))
            request = SingleInstance::Request::Show;
    }
    return request;
}

bool ClaimOrHandOver(SingleInstance& instance, const QStringList& arguments) {
    if (!instance.claim(LaunchRequestOf(arguments)))
        return false;
    QObject::connect(&instance, &SingleInstance::showRequested, &ShowToggledWindow);
    QObject::connect(&instance, &SingleInstance::toggleRequested, &VisibilityToggle);
    return true;
}
