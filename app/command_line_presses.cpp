/*
 * Registers two handlers with the single instance that turn a play or stop request into a click on
 * the window's own button. Both read one shared window pointer when a request arrives, so they may
 * be registered before SetPressedWindow is called.
 */
#include "app/command_line_presses.h"

#include "app/launch_request.h"
#include "app/main_window.h"
#include "platform/single_instance.h"
#include "toolkit/skin_button.h"

#include <QPushButton>
#include <algorithm>

namespace {

constexpr int kButtons = 90;

MainWindow* pressed = nullptr;

// 1 … 90 written as one to three plain digits, or 0.
int buttonOf(const QByteArray& argument) {
    // The length is bounded before the conversion, so toInt cannot overflow. "007" gives 7 and
    // "+7" gives 0, while "91" passes this test and becomes 0 below.
    if (argument.isEmpty() || argument.size() > 3 ||
        !std::all_of(argument.begin(), argument.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    const int button = argument.toInt();
    return button <= kButtons ? button : 0;
}

} // namespace

void SetPressedWindow(MainWindow* window) {
    pressed = window;
}

void AnswerPressRequests(SingleInstance& instance) {
    instance.accept(kPlayRequest, [](const SingleInstance::Request& request) {
        const int button = buttonOf(request.argument);
        if (button == 0)
            return SingleInstance::Answer{false, "no such button: 1 to 90"};
        if (!pressed)
            return SingleInstance::Answer{false, "the board is still starting"};
        // Buttons count from 1 and the array from 0: "90" clicks element 89.
        pressed->controls().soundButtons.at(std::size_t(button) - 1)->click();
        return SingleInstance::Answer{true, {}};
    });
    instance.accept(kStopRequest, [](const SingleInstance::Request&) {
        if (!pressed)
            return SingleInstance::Answer{false, "the board is still starting"};
        pressed->controls().stopButton->click();
        return SingleInstance::Answer{true, {}};
    });
}
