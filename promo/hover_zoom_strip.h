#pragma once

#include <QRect>
#include <array>

class QWidget;

// The gallery of the web-site page: the picture under the mouse is raised above its neighbours
// and grows to its enlarged rectangle, and the other four go back to rest. The strip keeps no
// state: what is enlarged is the pictures' own geometry and stacking.
namespace HoverZoomStrip {

// A gallery picture's two rectangles, relative to the tab control that holds it. Only the
// coordinates in which they differ are ever written.
struct Place {
    const char* name;
    QRect rest;
    QRect enlarged;
};

inline constexpr std::array<Place, 5> kPlaces{{
    {"图片框7", {2, 32, 100, 100}, {2, 32, 130, 170}},
    {"图片框10", {106, 32, 100, 100}, {106, 32, 220, 140}},
    {"图片框11", {210, 32, 180, 100}, {150, 32, 280, 120}},
    {"图片框9", {2, 136, 100, 90}, {2, 74, 150, 150}},
    {"图片框12", {106, 136, 230, 90}, {106, 100, 290, 130}},
}};

// The five picture boxes, in the order of kPlaces.
using Pictures = std::array<QWidget*, 5>;

// The mouse moved over pictures[hovered]: it is raised, without being activated, and enlarged;
// the other four are put at rest.
void OnPictureMouseMove(const Pictures& pictures, std::size_t hovered);

// The mouse moved over the window's own surface: 图片框12, the one that reaches down to the
// edge of the tab control, goes back to rest. The other pictures are left as they are.
void OnWindowMouseMove(const Pictures& pictures);

} // namespace HoverZoomStrip
