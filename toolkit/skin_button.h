#pragma once

#include <QAbstractButton>
#include <QColor>

// A push button that draws itself with three colour pairs: the hover pair while the mouse is over
// it or while it is pressed, else the focus pair while it has the focus, else the normal pair.
// Up it shows a raised 3-D edge, pressed a sunken frame; focused, a black outline and a dotted
// focus rectangle 3 pixels inside the edge. The caption is centred, on several lines where it
// holds line breaks, and moves 1 pixel right and down while pressed.
class SkinButton : public QAbstractButton {
    Q_OBJECT
public:
    struct ColorPair {
        QColor text;
        QColor background;
    };
    enum class Look { Normal, Hover, Focus };

    explicit SkinButton(QWidget* parent = nullptr);

    void setColors(ColorPair normal, ColorPair hover, ColorPair focus);
    void setCaption(const QString& caption);
    const QString& caption() const { return caption_; }

    // Which pair the button draws with now.
    Look look() const;
    ColorPair pair(Look look) const;

    QSize sizeHint() const override { return {75, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString caption_;
    ColorPair normal_{Qt::black, Qt::lightGray};
    ColorPair hover_{Qt::black, Qt::lightGray};
    ColorPair focus_{Qt::black, Qt::lightGray};
    bool hovered_ = false;
};
