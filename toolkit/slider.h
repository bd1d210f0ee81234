#pragma once

#include <QSlider>

// A horizontal track bar. positionChanged() fires for each change the user makes (every step of a
// drag, arrow and page keys, clicks beside the thumb); a position set from code is held within the
// range and fires nothing. It fills its own rectangle with the window colour and draws its
// channel plain, with no selection filled up to the thumb.
class Slider : public QSlider {
    Q_OBJECT
public:
    explicit Slider(QWidget* parent = nullptr);

    int position() const { return value(); }
    void setPosition(int position);

Q_SIGNALS:
    void positionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
};
