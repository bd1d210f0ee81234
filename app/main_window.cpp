/*
 * Builds the window from the layout tables and the clip catalogue, then looks its controls up by
 * name into the struct that the handlers use. The constructor's order matters: the look-up and the
 * pictures both need the controls that buildControls makes. Object names tie these steps together,
 * so a name changed in a table has to change here too. Once built, the window passes close
 * requests and moves over its bare surface on as signals, and accepts the key presses that reach
 * it.
 */
#include "app/main_window.h"

#include "app/block_bytes.h"
#include "app/window_layout.h"
#include "assets/clip_catalogue.h"
#include "embedded/window_pictures.h"
#include "promo/hover_zoom_strip.h"
#include "toolkit/combo_box.h"
#include "toolkit/fonts.h"
#include "toolkit/icon_file.h"
#include "toolkit/label.h"
#include "toolkit/picture_box.h"
#include "toolkit/shape_box.h"
#include "toolkit/skin_button.h"
#include "toolkit/slider.h"
#include "toolkit/tab_control.h"
#include "toolkit/timer.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <algorithm>
#include <ranges>

namespace {

// Creates one control of the tables with its look at start.
QObject* CreateControl(const ControlSpec& spec, QWidget* parent) {
    const QString caption = QString::fromUtf8(spec.caption);
    QWidget* widget = nullptr;
    switch (spec.kind) {
    case ControlKind::Label:
    case ControlKind::TransparentLabel: {
        auto* label = new Label(spec.kind == ControlKind::Label ? Label::Kind::Opaque
                                                                : Label::Kind::Transparent,
                                parent);
        label->setWordWrapped(spec.flags & kWordWrap);
        label->setLinePitch(spec.linePitch);
        label->setCaption(caption);
        // With kNoColor the label keeps the colour it has of its own; the same goes for the
        // background and for picture boxes.
        if (spec.text != kNoColor)
            label->setTextColor(QColor::fromRgb(spec.text));
        if (spec.background != kNoColor)
            label->setBackgroundColor(QColor::fromRgb(spec.background));
        widget = label;
        break;
    }
    case ControlKind::PictureBox: {
        auto* box = new PictureBox(parent);
        if (spec.background != kNoColor)
            box->setBackgroundColor(QColor::fromRgb(spec.background));
        widget = box;
        break;
    }
    case ControlKind::ShapeBox: {
        auto* shape = new ShapeBox(parent);
        // The text colour serves as the outline's. Neither colour is compared with kNoColor, so
        // the table has to give both.
        shape->setBackgroundColor(QColor::fromRgb(spec.background));
        shape->setOutline(QColor::fromRgb(spec.text), 1);
        widget = shape;
        break;
    }
    case ControlKind::SkinButton: {
        auto* button = new SkinButton(parent);
        button->setCaption(caption);
        // Matched by name: a button without an entry in the colour table keeps its own colours.
        for (const SkinColors& c : SkinButtonColors())
            if (QString::fromUtf8(c.name) == QString::fromUtf8(spec.name))
                button->setColors(
                    {QColor::fromRgb(c.normalText), QColor::fromRgb(c.normalBackground)},
                    {QColor::fromRgb(c.hoverText), QColor::fromRgb(c.hoverBackground)},
                    {QColor::fromRgb(c.focusText), QColor::fromRgb(c.focusBackground)});
        widget = button;
        break;
    }
    case ControlKind::PushButton:
        widget = new QPushButton(caption, parent);
        break;
    case ControlKind::ComboBox: {
        auto* combo = new ComboBox(parent);
        combo->setDroppedHeight(kDeviceListDroppedHeight);
        widget = combo;
        break;
    }
    case ControlKind::Slider: {
        auto* slider = new Slider(parent);
        // The range goes in first, so the start position is set with its limits already in place.
        slider->setRange(kVolumeSlider.minimum, kVolumeSlider.maximum);
        slider->setSingleStep(kVolumeSlider.lineStep);
        slider->setPageStep(kVolumeSlider.pageStep);
        slider->setPosition(kVolumeSlider.position);
        widget = slider;
        break;
    }
    case ControlKind::TabControl:
        widget = new TabControl(parent);
        break;
    case ControlKind::Timer: {
        auto* timer = new Timer(parent);
        // A timer has no geometry, font or cursor. It gets its name, by which findControls finds
        // it, and returns before the steps below, where `widget` would still be null.
        timer->setObjectName(QString::fromUtf8(spec.name));
        return timer;
    }
    }
    widget->setObjectName(QString::fromUtf8(spec.name));
    widget->setGeometry(spec.rect);
    // A size of 0 leaves the control's font untouched.
    if (spec.font.pixels > 0) {
        const QFont font =
            PixelFont(QString::fromUtf8(spec.font.face), spec.font.pixels, spec.font.bold);
        // The tab control's font is its headers'; the controls on its pages keep their own.
        if (spec.kind == ControlKind::TabControl)
            static_cast<TabControl*>(widget)->headerBar()->setFont(font);
        else
            widget->setFont(font);
    }
    if (spec.flags & kHandCursor)
        widget->setCursor(Qt::PointingHandCursor);
    // Qt shows children along with their parent unless they were hidden explicitly, so this keeps
    // the control hidden when the window appears.
    if (spec.flags & kHidden)
        widget->hide();
    return widget;
}

} // namespace

MainWindow::MainWindow() {
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    // CustomizeWindowHint turns off the default title bar hints, so only those listed are asked
    // for; a maximise button is not among them, in keeping with the fixed size.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    // Without tracking, Qt sends moves only while a mouse button is held, and surfaceMouseMoved
    // would miss plain hovering.
    setMouseTracking(true);
    buildControls();
    findControls();
    attachPictures();
}

void MainWindow::findControls() {
    // The field's type decides which class is searched for, so a control with the right name but
    // of another kind counts as missing too. qFatal ends the program, which is why the handlers
    // can use the fields without a null check.
    const auto find = [this]<class Control>(Control*& field, const QString& name) {
        field = control<Control>(name);
        if (!field)
            qFatal("The window has no control %s of its kind", qUtf8Printable(name));
    };
    const auto named = [](const char* utf8) { return QString::fromUtf8(utf8); };
    // Element 0 takes 按钮1 and element 89 takes 按钮90; a gap in the numbers ends the start in
    // qFatal.
    for (std::size_t i = 0; i < controls_.soundButtons.size(); ++i)
        find(controls_.soundButtons[i], QStringLiteral("按钮%1").arg(i + 1));
    find(controls_.hideButton, named("按钮91"));
    find(controls_.stopButton, named("超级按钮1"));
    find(controls_.volume, named("滑块条1"));
    find(controls_.deviceList, named("组合框1"));
    find(controls_.bannerTimer, named("时钟1"));
    const char* banners[] = {"图片框4", "图片框5", "图片框6"};
    for (std::size_t i = 0; i < controls_.banners.size(); ++i)
        find(controls_.banners[i], named(banners[i]));
    find(controls_.contactLabel, named("透明标签3"));
    for (std::size_t i = 0; i < controls_.gallery.size(); ++i)
        find(controls_.gallery[i], named(HoverZoomStrip::kPlaces[i].name));
    find(controls_.chatLink, named("透明标签4"));
    find(controls_.chatBadge, named("图片框8"));
    find(controls_.chatBadgeArea, named("透明标签5"));
    find(controls_.webSiteButtons[0], named("超级按钮3"));
    find(controls_.webSiteButtons[1], named("超级按钮2"));
    find(controls_.tabs, named("选择夹1"));
    // The gallery loop above uses one index for both arrays, so their sizes must agree.
    static_assert(std::tuple_size_v<decltype(controls_.gallery)> == HoverZoomStrip::kPlaces.size());
}

void MainWindow::buildControls() {
    // Children created later lie above earlier ones, so each table is built from its bottom up.
    auto* shape = static_cast<QWidget*>(nullptr);
    // Controls that lie in the shape box wait for the second loop, as their parent may not have
    // been made yet.
    for (const ControlSpec& spec : WindowControls() | std::views::reverse) {
        if (spec.parent == Parent::ShapeBox)
            continue;
        QObject* created = CreateControl(spec, this);
        // The second loop needs this set: a widget made with a null parent would be a window of
        // its own, outside this one.
        if (spec.kind == ControlKind::ShapeBox)
            shape = static_cast<QWidget*>(created);
    }
    for (const ControlSpec& spec : WindowControls())
        if (spec.parent == Parent::ShapeBox)
            CreateControl(spec, shape);

    auto* tabs = control<TabControl>(QStringLiteral("选择夹1"));
    // The pages come before anything is put on them. The tables count pages from 1 and addToPage
    // from 0, so page 1 goes to index 0.
    for (const char* caption : PageCaptions())
        tabs->addPage(QString::fromUtf8(caption));
    tabs->setHeaderWidths(PageHeaderWidths());
    tabs->setHeaderHeight(kPageHeaderHeight);

    for (const ClipEntry& entry : ClipCatalogue()) {
        // Made without a parent. findControls searches the window's descendants, so it relies on
        // addToPage having put the button below the window.
        auto* button = new QPushButton(QString::fromUtf8(entry.caption));
        // Has to have the same form as the name that findControls puts together from the button's
        // number.
        button->setObjectName(QStringLiteral("按钮%1").arg(entry.button));
        button->setFocusPolicy(Qt::StrongFocus);
        button->setAutoDefault(false);
        button->setGeometry({SoundButtonCell(entry.column, entry.row),
                             QSize(kSoundButtonWidth, kSoundButtonHeight)});
        tabs->addToPage(entry.page - 1, button);
    }
    for (const ControlSpec& spec : PageControls() | std::views::reverse) {
        // The cast needs a page table without timers, the one kind that CreateControl returns
        // without going through `widget`.
        auto* widget = static_cast<QWidget*>(CreateControl(spec, tabs));
        tabs->addToPage(spec.page - 1, widget);
    }
}

void MainWindow::attachPictures() {
    using namespace assets::pictures;
    // BlockBytes copies nothing, so the blocks must stay in place for as long as a picture's bytes
    // may be read.
    const std::pair<const char*, const ByteBlock&> pictures[] = {
        {"图片框1", headerArtwork}, {"图片框2", qrCode},     {"图片框8", chatBadge},
        {"图片框7", gallery7},      {"图片框9", gallery9},   {"图片框10", gallery10},
        {"图片框11", gallery11},    {"图片框12", gallery12},
    };
    // Each name must be that of a picture box in the tables, as the pointer found is used at once.
    for (const auto& [name, block] : pictures)
        control<PictureBox>(QString::fromUtf8(name))->setPicture(BlockBytes(block));
    setWindowIcon(IconFromIconFile(BlockBytes(assets::pictures::windowIcon)));
}

void MainWindow::centreOnScreen() {
    // With no screen the window stays where it is.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The area left free by panels and docks; a frame larger than it (a small screen, or a large
    // scale factor) starts at its top left, so the caption stays within reach.
    const QRect area = screen->availableGeometry();
    // In an area 1000 wide, a frame 800 wide is moved in by 100; a frame 1200 wide would give
    // −100, which becomes 0. The area's own corner is added because a panel at the left or top
    // shifts it away from the screen's.
    move(area.x() + std::max(0, (area.width() - kOuterWidth) / 2),
         area.y() + std::max(0, (area.height() - kOuterHeight) / 2));
}

// Directly connected handlers run to their end within the emit. The event is accepted afterwards
// whatever they did, so a handler cannot keep the window open.
void MainWindow::closeEvent(QCloseEvent* event) {
    Q_EMIT closeQuery();
    event->accept();
}

// The position is relative to the window, as childAt expects, and childAt gives null where no
// visible child lies. The base class gets the event in either case.
void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    // Moves over a control that takes none of its own reach the window as well; only those over
    // the bare surface count.
    if (!childAt(event->position().toPoint()))
        Q_EMIT surfaceMouseMoved();
    QWidget::mouseMoveEvent(event);
}

// Gets the keys that the focused control left unhandled, since Qt passes an ignored key event up
// to the parent.
void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Enter does not move the focus and Esc does not close the window.
    event->accept();
}
