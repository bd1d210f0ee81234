#include "promo/hover_zoom_strip.h"

#include <QWidget>

namespace {

// Moves the picture to `target` in the coordinates that differ between its two rectangles and
// keeps the others as they are, in one geometry change so the picture is repainted once.
void PutInPlace(QWidget& picture, const HoverZoomStrip::Place& place, const QRect& target) {
    const QRect& rest = place.rest;
    const QRect& enlarged = place.enlarged;
    const QRect current = picture.geometry();
    const QRect wanted(rest.x() != enlarged.x() ? target.x() : current.x(),
                       rest.y() != enlarged.y() ? target.y() : current.y(),
                       rest.width() != enlarged.width() ? target.width() : current.width(),
                       rest.height() != enlarged.height() ? target.height() : current.height());
    if (wanted != current)
        picture.setGeometry(wanted);
}

constexpr std::size_t kLowerWide = 4; // 图片框12

} // namespace

namespace HoverZoomStrip {

void OnPictureMouseMove(const Pictures& pictures, std::size_t hovered) {
    if (hovered >= pictures.size())
        return;
    QWidget& picture = *pictures[hovered];
    picture.raise(); // among its siblings; raising a child never activates anything
    PutInPlace(picture, kPlaces[hovered], kPlaces[hovered].enlarged);
    for (std::size_t i = 0; i < pictures.size(); ++i)
        if (i != hovered)
            PutInPlace(*pictures[i], kPlaces[i], kPlaces[i].rest);
}

void OnWindowMouseMove(const Pictures& pictures) {
    QWidget& picture = *pictures[kLowerWide];
    if (picture.geometry() != kPlaces[kLowerWide].rest)
        picture.setGeometry(kPlaces[kLowerWide].rest);
}

} // namespace HoverZoomStrip
