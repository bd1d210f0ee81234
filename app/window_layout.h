#pragma once

#include "playback/playback_controller.h"

#include <QRect>
#include <QRgb>
#include <span>

// The main window described as data: every control with its kind, name, place, size and look as
// the window starts. The window is built from these tables.

enum class ControlKind {
    Label,
    TransparentLabel,
    PictureBox,
    ShapeBox,
    SkinButton,
    PushButton,
    ComboBox,
    Slider,
    TabControl,
    Timer,
};

// Where a control lives: directly in the window, on a tab page (1 … 5), or inside the shape box.
enum class Parent { Window, Page, ShapeBox };

struct FontLook {
    const char* face = ""; // empty: the system's default face
    int pixels = 0;        // 0: the default GUI font
    bool bold = false;
};

enum ControlFlag : unsigned {
    kHidden = 1,
    kWordWrap = 2,
    kHandCursor = 4,
};

inline constexpr QRgb kNoColor = 0;

struct ControlSpec {
    const char* name;
    ControlKind kind;
    Parent parent;
    int page = 0; // 1 … 5 for controls on a page
    QRect rect = {};
    FontLook font = {};
    QRgb text = kNoColor;       // text colour; kNoColor keeps the default
    QRgb background = kNoColor; // background colour; kNoColor keeps the default
    const char* caption = "";   // UTF-8, CR LF kept
    unsigned flags = 0;
    int linePitch = 0; // pixels from one text line to the next; 0: the face's own pitch
};

struct SkinColors {
    const char* name;
    QRgb normalText, normalBackground;
    QRgb hoverText, hoverBackground;
    QRgb focusText, focusBackground;
};

inline constexpr char kWindowTitle[] = "YY主持、主播、直播、快手直播录段子必备音效软件";
inline constexpr int kClientWidth = 400;
inline constexpr int kClientHeight = 470;
// The outer size that centring is computed from, frame and caption included.
inline constexpr int kOuterWidth = 402;
inline constexpr int kOuterHeight = 500;

// The volume slider: its range, steps and position as the window starts. Its top is full volume.
struct SliderSteps {
    int minimum, maximum, lineStep, pageStep, position;
};
inline constexpr SliderSteps kVolumeSlider{
    .minimum = 1, .maximum = kFullVolumePosition, .lineStep = 1, .pageStep = 5, .position = 1};

// The device list's edit field and its dropped list together.
inline constexpr int kDeviceListDroppedHeight = 160;

// Sound buttons: 72 × 32 in a five-by-six grid on each of the pages 1 to 3.
inline constexpr int kSoundButtonWidth = 72;
inline constexpr int kSoundButtonHeight = 32;
inline constexpr QPoint SoundButtonCell(int column, int row) {
    return {6 + 78 * (column - 1), 32 + 32 * (row - 1)};
}

// The controls outside the tab control and inside the shape box, top of the stacking order first.
std::span<const ControlSpec> WindowControls();
// The controls of pages 4 and 5, each page's topmost control first.
std::span<const ControlSpec> PageControls();
// The captions of the five tab pages, blanks included.
std::span<const char* const> PageCaptions();
// The widths of the five page headers, so the grey bars lie on the borders between them.
std::span<const int> PageHeaderWidths();
inline constexpr int kPageHeaderHeight = 22;
std::span<const SkinColors> SkinButtonColors();
