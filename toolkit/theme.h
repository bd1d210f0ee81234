#pragma once

#include <QColor>
#include <QProxyStyle>

// The custom-drawn look of the standard controls: push buttons get gradient faces with softened
// corners that differ for normal, hovered, pressed and disabled buttons; edit fields, combo boxes
// and their drop-down lists, check boxes, radio buttons, group boxes and up-down controls get
// frames in the scheme's frame colour. Everything else keeps the base style's drawing.
class Theme : public QProxyStyle {
    Q_OBJECT
public:
    enum class Scheme { Blue = 1, Olive = 2, Silver = 3 };

    explicit Theme(Scheme scheme);

    Scheme scheme() const { return scheme_; }
    static QColor FrameColor(Scheme scheme);

    // Switches every widget of the application, present and future, to the theme.
    static void Apply(Scheme scheme);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;

private:
    struct Face {
        QColor top, bottom;
    };
    Face buttonFace(const QStyleOption* option) const;
    void drawButtonPanel(const QStyleOption* option, QPainter* painter) const;
    void drawFieldFrame(const QRect& rect, bool enabled, QPainter* painter) const;

    Scheme scheme_;
    QColor frame_;
};
