#include "app/window_layout.h"

#include "assets/maker_info.h"
#include "promo/contact_label_bounce.h"

#include <array>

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

using K = ControlKind;
using P = Parent;

const std::array kWindowControls{
    ControlSpec{"标签9",
                K::Label,
                P::Window,
                0,
                {120, 416, 208, 24},
                {"", 12, true},
                kPink,
                kNoColor,
                "按键盘上的F6键隐藏\\显示本软件"},
    ControlSpec{"组合框1", K::ComboBox, P::Window, 0, {200, 368, 192, 20}},
    ControlSpec{"标签8",
                K::Label,
                P::Window,
                0,
                {122, 366, 88, 24},
                {"", 14, true},
                Rgb(88, 48, 224),
                kNoColor,
                "选择通道："},
    ControlSpec{"按钮91",
                K::PushButton,
                P::Window,
                0,
                {288, 416, 40, 24},
                {},
                kNoColor,
                kNoColor,
                "",
                kHidden},
    ControlSpec{"透明标签5",
                K::TransparentLabel,
                P::Window,
                0,
                {320, 410, 80, 32},
                {},
                kNoColor,
                kNoColor,
                "",
                kHandCursor},
    ControlSpec{"超级按钮3",
                K::SkinButton,
                P::Window,
                0,
                {326, 446, 70, 24},
                {"", 12, true},
                kNoColor,
                kNoColor,
                "进入官网"},
    ControlSpec{"标签4", K::Label, P::Window, 0, {-2, 118, 398, 2}, {}, kNoColor, kRed},
    ControlSpec{"超级按钮1",
                K::SkinButton,
                P::Window,
                0,
                {312, 85, 72, 28},
                {"", 12, true},
                kNoColor,
                kNoColor,
                "停止播放"},
    ControlSpec{"透明标签4",
                K::TransparentLabel,
                P::Window,
                0,
                {256, 416, 24, 24},
                {},
                kNoColor,
                kNoColor,
                maker::kChatLink,
                kHidden},
    ControlSpec{"图片框8",
                K::PictureBox,
                P::Window,
                0,
                {328, 418, 61, 16},
                {},
                kNoColor,
                kNoColor,
                "",
                kHandCursor},
    ControlSpec{"时钟1", K::Timer, P::Window, 0, {}},
    ControlSpec{
        "外形框1", K::ShapeBox, P::Window, 0, {114, 446, 212, 24}, {}, Rgb(255, 255, 255), kGreen},
    ControlSpec{"透明标签3",
                K::TransparentLabel,
                P::ShapeBox,
                0,
                {1, 1, 212, 48},
                {"微软雅黑", 14, false},
                Rgb(0, 0, 0),
                kNoColor,
                "",
                kWordWrap,
                kContactLinePitch},
    ControlSpec{"标签7", K::Label, P::Window, 0, {314, 124, 4, 23}, {}, kNoColor, kGrey},
    ControlSpec{"标签6", K::Label, P::Window, 0, {232, 124, 4, 23}, {}, kNoColor, kGrey},
    ControlSpec{"标签5", K::Label, P::Window, 0, {157, 124, 4, 23}, {}, kNoColor, kGrey},
    ControlSpec{"标签3", K::Label, P::Window, 0, {75, 124, 4, 23}, {}, kNoColor, kGrey},
    ControlSpec{"滑块条1",
                K::Slider,
                P::Window,
                0,
                {84, 86, 220, 26},
                {},
                kNoColor,
                kNoColor,
                "",
                kHandCursor},
    ControlSpec{"图片框3", K::PictureBox, P::Window, 0, {83, 85, 222, 28}, {}, kNoColor, kGrey},
    ControlSpec{"图片框2", K::PictureBox, P::Window, 0, {2, 359, 110, 110}},
    ControlSpec{"标签1",
                K::Label,
                P::Window,
                0,
                {120, 390, 272, 24},
                {"", 14, true},
                kPink,
                kNoColor,
                "鸣岚工作室独家不卡麦选择声卡通道播放"},
    ControlSpec{"图片框1", K::PictureBox, P::Window, 0, {0, 0, 400, 80}},
    ControlSpec{"透明标签1",
                K::TransparentLabel,
                P::Window,
                0,
                {8, 86, 72, 24},
                {"楷体", 16, false},
                Rgb(0, 0, 255),
                kNoColor,
                "音量调节："},
    ControlSpec{"选择夹1", K::TabControl, P::Window, 0, {0, 125, 400, 230}, {"宋体", 14, false}},
};

const std::array kPageControls{
    ControlSpec{
        "标签2",
        K::Label,
        P::Page,
        4,
        {0, 27, 384, 95},
        {"", 14, false},
        Rgb(0, 136, 255),
        kNoColor,
        "    【鸣岚音频工作室】创于2013年8月，创始人：【鸣岚】\r\n"
        "    自2011年开始接触声卡调试业务以来，一直致力于人声的创作及声卡效果的调试力求让更多的"
        "音乐爱好者们享受更好的效果服务，所以不管您是几千元的高级声卡还是几百元的普通声卡，"
        "我们都会为您调试最适合您的最优质的效果，相信专业、相信品牌的力量！所有外置声卡、内置"
        "声卡都可以调试！",
        kWordWrap,
        kMakersTextLinePitch},
    ControlSpec{"图片框6", K::PictureBox, P::Page, 4, {265, 123, 130, 100}, {}, kNoColor, kGreen},
    ControlSpec{"图片框5", K::PictureBox, P::Page, 4, {133, 123, 130, 100}, {}, kNoColor, kGreen},
    ControlSpec{"图片框4", K::PictureBox, P::Page, 4, {1, 123, 130, 100}, {}, kNoColor, kGreen},
    ControlSpec{"图片框12", K::PictureBox, P::Page, 5, {106, 136, 230, 90}, {}, kNoColor, kGreen},
    ControlSpec{"图片框11", K::PictureBox, P::Page, 5, {210, 32, 180, 100}, {}, kNoColor, kGreen},
    ControlSpec{"图片框10", K::PictureBox, P::Page, 5, {106, 32, 100, 100}, {}, kNoColor, kGreen},
    ControlSpec{"图片框9", K::PictureBox, P::Page, 5, {2, 136, 100, 90}, {}, kNoColor, kGreen},
    ControlSpec{"图片框7", K::PictureBox, P::Page, 5, {2, 32, 100, 100}, {}, kNoColor, kGreen},
    ControlSpec{"超级按钮2",
                K::SkinButton,
                P::Page,
                5,
                {340, 171, 50, 50},
                {"楷体", 19, true},
                kNoColor,
                kNoColor,
                "进入\r\n官网"},
};

constexpr std::array<const char*, 5> kPageCaptions{"主播常用 ", " 主持常用 ", "更多音效 ",
                                                   " 作者心声 ", " 官方网站"};

// The grey bars stand at x = 75, 157, 232 and 314, 4 pixels wide: the header borders run
// through their middles at 77, 159, 234 and 316.
constexpr std::array<int, 5> kPageHeaderWidths{77, 82, 75, 82, 76};

constexpr std::array kSkinColors{
    SkinColors{"超级按钮1", kGreen, kRed, kRed, kGreen, kRed, kGreen},
    SkinColors{"超级按钮3", kGreen, kRed, kRed, kGreen, kRed, kGreen},
    SkinColors{"超级按钮2", Rgb(0, 255, 0), kRed, kRed, kGreen, Rgb(255, 255, 255), kRed},
};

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
