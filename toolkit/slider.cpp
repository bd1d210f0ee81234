#include "toolkit/slider.h"

#include <QSignalBlocker>

Slider::Slider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent) {
    setTickPosition(QSlider::TicksAbove);
    setTickInterval(1);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QSlider::valueChanged, this, &Slider::positionChanged);
}

void Slider::setPosition(int position) {
    const QSignalBlocker quiet(this);
    setValue(std::clamp(position, minimum(), maximum()));
}
