#pragma once

#include <QSlider>

// A horizontal track bar. positionChanged() fires for each change the user makes (every step of a
// drag, arrow and page keys, clicks beside the thumb); a position set from code is held within the
// range and fires nothing.
class Slider : public QSlider {
    Q_OBJECT
public:
    explicit Slider(QWidget* parent = nullptr);

    int position() const { return value(); }
    void setPosition(int position);

Q_SIGNALS:
    void positionChanged();
};
