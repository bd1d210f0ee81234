/*
 * Draws a button by hand in layers: background, focus outline, edge, dotted rectangle, caption.
 * The enter and leave handlers track the mouse, look() combines that with the base class's pressed
 * and focus states, and pair() turns the result into colours at each paint.
 */
#include "toolkit/skin_button.h"

#include <QPainter>

SkinButton::SkinButton(QWidget* parent)
    : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

void SkinButton::setColors(ColorPair normal, ColorPair hover, ColorPair focus) {
    normal_ = normal;
    hover_ = hover;
    focus_ = focus;
    update();
}

void SkinButton::setCaption(const QString& caption) {
    caption_ = caption;
    // Only the drawn text gets plain line feeds; caption_ keeps the string exactly as it was
    // given.
    QString shown = caption;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    setText(shown);
}

SkinButton::Look SkinButton::look() const {
    // isDown() is tested as well because the space bar can press the button with the mouse
    // elsewhere.
    if (hovered_ || isDown())
        return Look::Hover;
    if (hasFocus())
        return Look::Focus;
    return Look::Normal;
}

SkinButton::ColorPair SkinButton::pair(Look look) const {
    switch (look) {
    case Look::Hover:
        return hover_;
    case Look::Focus:
        return focus_;
    case Look::Normal:
        break;
    }
    return normal_;
}

void SkinButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SkinButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ColorPair colors = pair(look());
    QRect edge = rect();
    painter.fillRect(edge, colors.background);

    const bool focused = hasFocus();
    if (focused) {
        painter.setPen(Qt::black);
        // A one-pixel pen draws one pixel past the rectangle's width and height, hence the -1. At
        // 75 × 24 the outline covers columns 0 to 74, and the edge then shrinks to columns 1 to 73
        // so that it does not paint over the outline.
        painter.drawRect(edge.adjusted(0, 0, -1, -1));
        edge.adjust(1, 1, -1, -1);
    }
    const QColor light(255, 255, 255), shadow(128, 128, 128), dark(64, 64, 64);
    const QRect r = edge.adjusted(0, 0, -1, -1);
    if (isDown()) {
        painter.setPen(shadow);
        painter.drawRect(r);
    } else {
        // Classic raised edge: light top and left, dark bottom and right, two pixels deep.
        painter.setPen(light);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(dark);
        // Drawn after the light lines, so the two corners they share come out dark.
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
        painter.setPen(shadow);
        painter.drawLine(r.bottomLeft() + QPoint(1, -1), r.bottomRight() + QPoint(-1, -1));
        painter.drawLine(r.topRight() + QPoint(-1, 1), r.bottomRight() + QPoint(-1, -1));
    }
    if (focused) {
        QPen dotted(Qt::black, 1, Qt::DotLine);
        painter.setPen(dotted);
        // With the edge on columns 1 to 73, the dots run from column 4 to column 70, 3 pixels in
        // on both sides.
        painter.drawRect(edge.adjusted(3, 3, -4, -4));
    }

    QRect textArea = edge;
    if (isDown())
        textArea.translate(1, 1);
    painter.setPen(colors.text);
    painter.setFont(font());
    painter.drawText(textArea, Qt::AlignCenter, text());
}
