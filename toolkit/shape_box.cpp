/*
 * Paints a background and, over it, a frame of four filled strips, using values the setters store
 * before they ask for a repaint.
 */
#include "toolkit/shape_box.h"

#include <QPainter>

ShapeBox::ShapeBox(QWidget* parent)
    : QWidget(parent)
    , background_(palette().color(QPalette::Button)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ShapeBox::setBackgroundColor(const QColor& color) {
    background_ = color;
    update();
}

void ShapeBox::setOutline(const QColor& color, int width) {
    outline_ = color;
    outlineWidth_ = width;
    update();
}

void ShapeBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    if (outlineWidth_ <= 0)
        return;
    const int w = outlineWidth_;
    // The strips lie wholly inside the box: at 100 × 50 with a width of 2, the bottom one covers
    // rows 48 and 49.
    painter.fillRect(0, 0, width(), w, outline_);
    painter.fillRect(0, height() - w, width(), w, outline_);
    painter.fillRect(0, 0, w, height(), outline_);
    painter.fillRect(width() - w, 0, w, height(), outline_);
}
