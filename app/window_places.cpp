/*
 * Answers a placement question by trying fixed words first, then a button number, then a control
 * name. Table rectangles are relative to a control's parent, so each one is shifted by that
 * parent's top left corner before printing. Page headers and sound buttons are both measured from
 * the tab control's corner.
 */
#include "app/window_places.h"

#include "app/window_layout.h"
#include "assets/clip_catalogue.h"
#include "promo/hover_zoom_strip.h"

#include <cstdio>
#include <cstdlib>

namespace {

int failed(const char* why) {
    std::printf("FAIL: %s\n", why);
    return 1;
}

const ClipEntry* soundButton(int button) {
    for (const ClipEntry& entry : ClipCatalogue()) {
        if (entry.button == button) {
            return &entry;
        }
    }
    return nullptr;
}

void printRect(const QRect& r) {
    std::printf("%d %d %d %d\n", r.x(), r.y(), r.width(), r.height());
}

const ControlSpec* control(const std::string& name) {
    // The window's table is searched first, so its entry wins if a name stands in both.
    for (const auto table : {WindowControls(), PageControls()}) {
        for (const ControlSpec& spec : table) {
            if (name == spec.name) {
                return &spec;
            }
        }
    }
    return nullptr;
}

// Where a rectangle of the control's parent lies in the window.
QRect inWindow(const ControlSpec& spec, const QRect& rect) {
    switch (spec.parent) {
    case Parent::Window:
        return rect;
    case Parent::Page:
        return rect.translated(control("选择夹1")->rect.topLeft());
    case Parent::ShapeBox:
        return rect.translated(control("外形框1")->rect.topLeft());
    }
    return rect;
}

} // namespace

int PrintWindowPlace(const std::string& what, const std::string& how) {
    if (what == "title" && how.empty()) {
        std::printf("%s\n", kWindowTitle);
        return 0;
    }
    if (what == "window" && how.empty()) {
        std::printf("%d %d %d %d\n", kClientWidth, kClientHeight, kOuterWidth, kOuterHeight);
        return 0;
    }
    const QRect tabs = control("选择夹1")->rect;
    if (what == "page") {
        const auto widths = PageHeaderWidths();
        // Text that is not a number, or none at all, gives 0, which the range check below rejects
        // because pages count from 1.
        const std::size_t page = std::strtoul(how.c_str(), nullptr, 10);
        if (page < 1 || page > widths.size()) {
            return failed("no such page");
        }
        int left = tabs.x();
        // Adds up the headers left of the wanted one: page 3 starts at the tab control's x plus
        // widths[0] and widths[1], and page 1 adds nothing.
        for (std::size_t i = 0; i + 1 < page; ++i) {
            left += widths[i];
        }
        printRect({left, tabs.y(), widths[page - 1], kPageHeaderHeight});
        return 0;
    }
    // atoi gives 0 for a name that does not start with digits, so control names fall through to
    // the lookup below.
    if (const int button = std::atoi(what.c_str()); button > 0 && how.empty()) {
        const ClipEntry* entry = soundButton(button);
        if (!entry) {
            return failed("no such button");
        }
        const QRect cell(SoundButtonCell(entry->column, entry->row),
                         QSize(kSoundButtonWidth, kSoundButtonHeight));
        std::printf("%d ", entry->page);
        printRect(cell.translated(tabs.topLeft()));
        return 0;
    }
    const ControlSpec* spec = control(what);
    if (!spec) {
        return failed("no such control");
    }
    if (how.empty()) {
        printRect(inWindow(*spec, spec->rect));
        return 0;
    }
    for (const HoverZoomStrip::Place& place : HoverZoomStrip::kPlaces) {
        if (how == "enlarged" && what == place.name) {
            // The enlarged rectangle is in the same parent's coordinates as the control's own, so
            // it takes the same shift.
            printRect(inWindow(*spec, place.enlarged));
            return 0;
        }
    }
    return failed("no such rectangle");
}
