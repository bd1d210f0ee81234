#pragma once

#include <QColor>
#include <QWidget>

// A rectangle with a background colour and a solid outline. Controls placed inside it are its
// children, so they are clipped to it.
class ShapeBox : public QWidget {
    Q_OBJECT
public:
    explicit ShapeBox(QWidget* parent = nullptr);

    void setBackgroundColor(const QColor& color);
    void setOutline(const QColor& color, int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor background_;
    QColor outline_ = Qt::black;
    int outlineWidth_ = 1;
};
