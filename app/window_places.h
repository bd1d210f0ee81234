#pragma once

#include <string>

// Where the window's controls lie as it starts, from its own tables, for the scripts that drive
// the real window: prints one answer on stdout and returns 0, or prints "FAIL: why" and returns
// 1. Rectangles are "left top width height" in the window's client area.
//
//   title              the window's title
//   window             client width and height, outer width and height
//   page N             the rectangle of page N's header
//   BUTTON             the page of 按钮<BUTTON> and its rectangle, "page left top width height"
//   NAME               the rectangle of the control NAME at start
//   NAME enlarged      a gallery picture's rectangle under the mouse
int PrintWindowPlace(const std::string& what, const std::string& how = {});
