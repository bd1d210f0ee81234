#pragma once

class MainWindow;
class SingleInstance;

// `soundboard --play N` and `soundboard --stop`, handed over by later starts: each is a click of
// the window's own button (按钮N, 停止播放), so it does exactly what the click does, and is
// answered taken at once. A number that is not 1 … 90 in plain decimal digits is refused with the
// reason, and so is every request before the window is there.
void AnswerPressRequests(SingleInstance& instance);

// The window whose buttons the requests click; set once it is complete.
void SetPressedWindow(MainWindow* window);
