#pragma once

#include "promo/banner_rotator.h"
#include "promo/hover_zoom_strip.h"

#include <QString>

class MainWindow;

// The maker's pages' controls of the window, with the pictures and texts that go with them.

// The contact text: the maker's number on the first line, the studio on the second.
QString ContactText();

// The three banner boxes with their cycles, the banner timer and the contact label.
Banners BannersOf(const MainWindow& window);

// The five gallery pictures in the strip's order.
HoverZoomStrip::Pictures GalleryOf(const MainWindow& window);
