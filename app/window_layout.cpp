#include "app/window_layout.h"

#include "assets/maker_info.h"
#include "promo/contact_label_bounce.h"
#include "promo/hover_zoom_strip.h"

#include <array>
#include <string_view>

namespace {

constexpr QRgb Rgb(int r, int g, int b) {
    return 0xFF000000u | QRgb(r) << 16 | QRgb(g) << 8 | QRgb(b);
}

constexpr QRgb kPink = Rgb(255, 80, 128);
constexpr QRgb kGrey = Rgb(128, 128, 128);
constexpr QRgb kGreen = Rgb(0, 224, 128);
constexpr QRgb kRed = Rgb(255, 0, 0);

// The contact label's two lines lie as far apart as a bounce slides it (one pixel per move), so
// its frame shows the whole first line at rest and only the second line raised.
constexpr int kContactLinePitch = ContactLabelBounce::kMoves;

// The maker's text wraps to six lines, which its 95-pixel label holds at a pitch of 15 pixels; the
// default face's own pitch at 14 pixels is 17, which would cut the last line in half.
constexpr int kMakersTextLinePitch = 15;

// The gallery's pictures start where the hover-zoom strip puts them back at rest.
constexpr QRect GalleryRest(std::string_view name) {
    for (const HoverZoomStrip::Place& place : HoverZoomStrip::kPlaces)
        if (name == place.name)
            return place.rest;
    return {};
}

using K = ControlKind;
using P = Parent;

// The maker's text of page 4, with its line break as CR LF.
constexpr char kMakersText[] =
    "    【鸣岚音频工作室】创于2013年8月，创始人：【鸣岚】\r\n"
    "    自2011年开始接触声卡调试业务以来，一直致力于人声的创作及声卡效果的调试力求让更多的"
    "音乐爱好者们享受更好的效果服务，所以不管您是几千元的高级声卡还是几百元的普通声卡，"
    "我们都会为您调试最适合您的最优质的效果，相信专业、相信品牌的力量！所有外置声卡、内置"
    "声卡都可以调试！";

// clang-format off
const ControlSpec kWindowControls[] = {
    {.name = "标签9",     .kind = K::Label,            .parent = P::Window,   .rect = {120, 416, 208, 24}, .font = {.pixels = 12, .bold = true}, .text = kPink, .caption = "按键盘上的F6键隐藏\\显示本软件"},
    {.name = "组合框1",   .kind = K::ComboBox,         .parent = P::Window,   .rect = {200, 368, 192, 20}},
    {.name = "标签8",     .kind = K::Label,            .parent = P::Window,   .rect = {122, 366, 88, 24},  .font = {.pixels = 14, .bold = true}, .text = Rgb(88, 48, 224), .caption = "选择通道："},
    {.name = "按钮91",    .kind = K::PushButton,       .parent = P::Window,   .rect = {288, 416, 40, 24},  .flags = kHidden},
    {.name = "透明标签5", .kind = K::TransparentLabel, .parent = P::Window,   .rect = {320, 410, 80, 32},  .flags = kHandCursor},
    {.name = "超级按钮3", .kind = K::SkinButton,       .parent = P::Window,   .rect = {326, 446, 70, 24},  .font = {.pixels = 12, .bold = true}, .caption = "进入官网"},
    {.name = "标签4",     .kind = K::Label,            .parent = P::Window,   .rect = {-2, 118, 398, 2},   .background = kRed},
    {.name = "超级按钮1", .kind = K::SkinButton,       .parent = P::Window,   .rect = {312, 85, 72, 28},   .font = {.pixels = 12, .bold = true}, .caption = "停止播放"},
    {.name = "透明标签4", .kind = K::TransparentLabel, .parent = P::Window,   .rect = {256, 416, 24, 24},  .caption = maker::kChatLink, .flags = kHidden},
    {.name = "图片框8",   .kind = K::PictureBox,       .parent = P::Window,   .rect = {328, 418, 61, 16},  .flags = kHandCursor},
    {.name = "时钟1",     .kind = K::Timer,            .parent = P::Window},
    {.name = "外形框1",   .kind = K::ShapeBox,         .parent = P::Window,   .rect = {114, 446, 212, 24}, .text = Rgb(255, 255, 255), .background = kGreen},
    {.name = "透明标签3", .kind = K::TransparentLabel, .parent = P::ShapeBox, .rect = {1, 1, 212, 48},     .font = {.face = "微软雅黑", .pixels = 14}, .text = Rgb(0, 0, 0), .flags = kWordWrap, .linePitch = kContactLinePitch},
    {.name = "标签7",     .kind = K::Label,            .parent = P::Window,   .rect = {314, 124, 4, 23},   .background = kGrey},
    {.name = "标签6",     .kind = K::Label,            .parent = P::Window,   .rect = {232, 124, 4, 23},   .background = kGrey},
    {.name = "标签5",     .kind = K::Label,            .parent = P::Window,   .rect = {157, 124, 4, 23},   .background = kGrey},
    {.name = "标签3",     .kind = K::Label,            .parent = P::Window,   .rect = {75, 124, 4, 23},    .background = kGrey},
    {.name = "滑块条1",   .kind = K::Slider,           .parent = P::Window,   .rect = {84, 86, 220, 26},   .flags = kHandCursor},
    {.name = "图片框3",   .kind = K::PictureBox,       .parent = P::Window,   .rect = {83, 85, 222, 28},   .background = kGrey},
    {.name = "图片框2",   .kind = K::PictureBox,       .parent = P::Window,   .rect = {2, 359, 110, 110}},
    {.name = "标签1",     .kind = K::Label,            .parent = P::Window,   .rect = {120, 390, 272, 24}, .font = {.pixels = 14, .bold = true}, .text = kPink, .caption = "鸣岚工作室独家不卡麦选择声卡通道播放"},
    {.name = "图片框1",   .kind = K::PictureBox,       .parent = P::Window,   .rect = {0, 0, 400, 80}},
    {.name = "透明标签1", .kind = K::TransparentLabel, .parent = P::Window,   .rect = {8, 86, 72, 24},     .font = {.face = "楷体", .pixels = 16}, .text = Rgb(0, 0, 255), .caption = "音量调节："},
    {.name = "选择夹1",   .kind = K::TabControl,       .parent = P::Window,   .rect = {0, 125, 400, 230},  .font = {.face = "宋体", .pixels = 14}},
};

const ControlSpec kPageControls[] = {
    {.name = "标签2",     .kind = K::Label,      .parent = P::Page, .page = 4, .rect = {0, 27, 384, 95},    .font = {.pixels = 14}, .text = Rgb(0, 136, 255), .caption = kMakersText, .flags = kWordWrap, .linePitch = kMakersTextLinePitch},
    {.name = "图片框6",   .kind = K::PictureBox, .parent = P::Page, .page = 4, .rect = {265, 123, 130, 100}, .background = kGreen},
    {.name = "图片框5",   .kind = K::PictureBox, .parent = P::Page, .page = 4, .rect = {133, 123, 130, 100}, .background = kGreen},
    {.name = "图片框4",   .kind = K::PictureBox, .parent = P::Page, .page = 4, .rect = {1, 123, 130, 100},   .background = kGreen},
    {.name = "图片框12",  .kind = K::PictureBox, .parent = P::Page, .page = 5, .rect = GalleryRest("图片框12"),  .background = kGreen},
    {.name = "图片框11",  .kind = K::PictureBox, .parent = P::Page, .page = 5, .rect = GalleryRest("图片框11"),  .background = kGreen},
    {.name = "图片框10",  .kind = K::PictureBox, .parent = P::Page, .page = 5, .rect = GalleryRest("图片框10"),  .background = kGreen},
    {.name = "图片框9",   .kind = K::PictureBox, .parent = P::Page, .page = 5, .rect = GalleryRest("图片框9"),  .background = kGreen},
    {.name = "图片框7",   .kind = K::PictureBox, .parent = P::Page, .page = 5, .rect = GalleryRest("图片框7"),  .background = kGreen},
    {.name = "超级按钮2", .kind = K::SkinButton, .parent = P::Page, .page = 5, .rect = {340, 171, 50, 50},   .font = {.face = "楷体", .pixels = 19, .bold = true}, .caption = "进入\r\n官网"},
};
// clang-format on

constexpr std::array<const char*, 5> kPageCaptions{"主播常用 ", " 主持常用 ", "更多音效 ",
                                                   " 作者心声 ", " 官方网站"};

// The grey bars stand at x = 75, 157, 232 and 314, 4 pixels wide: the header borders run
// through their middles at 77, 159, 234 and 316.
constexpr std::array<int, 5> kPageHeaderWidths{77, 82, 75, 82, 76};

// clang-format off
constexpr SkinColors kSkinColors[] = {
    {.name = "超级按钮1", .normalText = kGreen,        .normalBackground = kRed, .hoverText = kRed, .hoverBackground = kGreen, .focusText = kRed,               .focusBackground = kGreen},
    {.name = "超级按钮3", .normalText = kGreen,        .normalBackground = kRed, .hoverText = kRed, .hoverBackground = kGreen, .focusText = kRed,               .focusBackground = kGreen},
    {.name = "超级按钮2", .normalText = Rgb(0, 255, 0), .normalBackground = kRed, .hoverText = kRed, .hoverBackground = kGreen, .focusText = Rgb(255, 255, 255), .focusBackground = kRed},
};
// clang-format on

} // namespace

std::span<const ControlSpec> WindowControls() {
    return kWindowControls;
}
std::span<const ControlSpec> PageControls() {
    return kPageControls;
}
std::span<const char* const> PageCaptions() {
    return kPageCaptions;
}
std::span<const int> PageHeaderWidths() {
    return kPageHeaderWidths;
}
std::span<const SkinColors> SkinButtonColors() {
    return kSkinColors;
}
