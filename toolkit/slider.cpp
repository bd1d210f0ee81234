/*
 * Forwards the base slider's value changes as positionChanged() and replaces its painting: the
 * channel is drawn by hand, then the style adds tick marks and thumb on top.
 */
#include "toolkit/slider.h"

#include <QSignalBlocker>
#include <QStyleOptionSlider>
#include <QStylePainter>

Slider::Slider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
    setTickPosition(QSlider::TicksAbove);
    setTickInterval(1);
    setCursor(Qt::PointingHandCursor);
    setAutoFillBackground(true);
    connect(this, &QSlider::valueChanged, this, &Slider::positionChanged);
}

void Slider::setPosition(int position) {
    // Blocking this object's signals holds back valueChanged() and so positionChanged(); the thumb
    // still moves, as the repaint does not depend on a signal.
    const QSignalBlocker quiet(this);
    setValue(std::clamp(position, minimum(), maximum()));
}

void Slider::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    // The channel: a sunken groove, dark above and light below, with nothing filled in it.
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    // Four pixels high around the groove's middle: a centre at y = 12 gives rows 10 to 13.
    const QRect channel(groove.left(), groove.center().y() - 2, groove.width(), 4);
    painter.fillRect(channel, palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(channel.topLeft(), channel.topRight());
    painter.drawLine(channel.topLeft(), channel.bottomLeft());
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(channel.bottomLeft(), channel.bottomRight());
    painter.drawLine(channel.topRight(), channel.bottomRight());
    // The groove is left out, otherwise the style would paint its own over the channel.
    option.subControls = QStyle::SC_SliderTickmarks | QStyle::SC_SliderHandle;
    painter.drawComplexControl(QStyle::CC_Slider, option);
}
