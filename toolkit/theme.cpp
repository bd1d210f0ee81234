/*
 * Restyles a handful of controls on top of the Fusion style and leaves the rest to it. A scheme
 * supplies the gradients and the frame colour. The two draw overrides pick out the elements to
 * change and send them to shared helpers, one for button faces and one for one-pixel frames. An
 * element that is fully handled returns early; whatever reaches the end of an override is drawn by
 * the base style.
 */
#include "toolkit/theme.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

constexpr qreal kCornerRadius = 3.0;

struct SchemeColors {
    QColor frame, faceTop, faceBottom, hoverTop, hoverBottom, pressedTop, pressedBottom;
};

SchemeColors ColorsOf(Theme::Scheme scheme) {
    switch (scheme) {
    case Theme::Scheme::Blue:
        return {{123, 158, 189}, {255, 255, 255}, {214, 228, 243}, {255, 250, 235},
                {250, 222, 160}, {196, 214, 236}, {232, 240, 250}};
    case Theme::Scheme::Olive:
        return {{164, 185, 127}, {255, 255, 250}, {226, 234, 206}, {255, 250, 235},
                {250, 222, 160}, {206, 218, 178}, {238, 243, 226}};
    case Theme::Scheme::Silver:
        // Silver takes the final return, which also serves any value outside the enumeration.
        break;
    }
    return {{198, 197, 215}, {255, 255, 255}, {222, 222, 232}, {255, 250, 235},
            {250, 222, 160}, {206, 206, 220}, {240, 240, 246}};
}

// The popup's class is private to Qt, so it can only be recognised by name; a null widget counts
// as no popup.
bool IsComboPopup(const QWidget* widget) {
    return widget && widget->inherits("QComboBoxPrivateContainer");
}

} // namespace

// The proxy takes ownership of the Fusion style. The frame colour is stored because nearly every
// helper call needs it.
Theme::Theme(Scheme scheme)
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    , scheme_(scheme)
    , frame_(FrameColor(scheme)) {}

QColor Theme::FrameColor(Scheme scheme) {
    return ColorsOf(scheme).frame;
}

void Theme::Apply(Scheme scheme) {
    // The application takes ownership of the new style and deletes the one it replaces.
    QApplication::setStyle(new Theme(scheme));
}

Theme::Face Theme::buttonFace(const QStyleOption* option) const {
    const SchemeColors c = ColorsOf(scheme_);
    const QStyle::State state = option->state;
    // The order of the tests sets the priority: a disabled button ignores all else, and a pressed
    // one under the mouse, which carries both states, gets the pressed colours.
    if (!(state & State_Enabled))
        return {QColor(244, 244, 244), QColor(236, 236, 236)};
    if (state & (State_Sunken | State_On))
        return {c.pressedTop, c.pressedBottom};
    if (state & State_MouseOver)
        return {c.hoverTop, c.hoverBottom};
    return {c.faceTop, c.faceBottom};
}

void Theme::drawButtonPanel(const QStyleOption* option, QPainter* painter) const {
    const Face face = buttonFace(option);
    // Half a pixel in on each side puts the one-pixel pen on whole pixels: a width of 75 runs from
    // 0.5 to 74.5, so the antialiased straight edges stay sharp.
    const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient gradient(r.topLeft(), r.bottomLeft());
    gradient.setColorAt(0, face.top);
    gradient.setColorAt(1, face.bottom);
    QPainterPath outline;
    outline.addRoundedRect(r, kCornerRadius, kCornerRadius);
    // Callers go on painting with the same painter, so the pen and the antialiasing must not leak
    // out.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(outline, gradient);
    painter->setPen(option->state & State_Enabled ? frame_ : QColor(210, 210, 210));
    painter->drawPath(outline);
    painter->restore();
}

void Theme::drawFieldFrame(const QRect& rect, bool enabled, QPainter* painter) const {
    painter->save();
    painter->setPen(enabled ? frame_ : QColor(210, 210, 210));
    // The frame usually goes over finished content, which a brush would cover.
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect.adjusted(0, 0, -1, -1));
    painter->restore();
}

void Theme::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                          const QWidget* widget) const {
    const bool enabled = option->state & State_Enabled;
    switch (element) {
    case PE_PanelButtonCommand:
    case PE_PanelButtonBevel:
        drawButtonPanel(option, painter);
        return;
    // Nothing to draw: drawButtonPanel() has already outlined the button.
    case PE_FrameButtonBevel:
    case PE_FrameDefaultButton:
        return;
    case PE_PanelLineEdit:
        painter->fillRect(option->rect,
                          enabled ? option->palette.base() : option->palette.window());
        drawFieldFrame(option->rect, enabled, painter);
        return;
    case PE_FrameLineEdit:
    case PE_FrameGroupBox:
        drawFieldFrame(option->rect, enabled, painter);
        return;
    case PE_PanelMenu:
    case PE_FrameMenu:
        // Only a combo box's popup gets the field look; ordinary menus go on to the base style.
        if (IsComboPopup(widget)) {
            // The frame element must not fill, or it could cover what the panel already holds.
            if (element == PE_PanelMenu)
                painter->fillRect(option->rect, option->palette.base());
            drawFieldFrame(option->rect, true, painter);
            return;
        }
        break;
    case PE_IndicatorCheckBox:
    case PE_IndicatorRadioButton: {
        // The base style draws the mark; the theme gives it its frame.
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element == PE_IndicatorCheckBox)
            drawFieldFrame(option->rect, enabled, painter);
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void Theme::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                               QPainter* painter, const QWidget* widget) const {
    // The cast gives null for an option of another type, and such a call ends at the base style.
    // The combo box's current text is not drawn here, since Qt asks for it as a separate label
    // element.
    const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    if (control == CC_ComboBox && combo) {
        const bool enabled = option->state & State_Enabled;
        const QRect arrow = subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget);
        painter->fillRect(option->rect,
                          enabled ? option->palette.base() : option->palette.window());
        // A plain copy keeps the state and palette but can be altered, which the caller's const
        // option cannot.
        QStyleOption button(*option);
        // One pixel is left free on each side for the field frame.
        button.rect = arrow.adjusted(1, 1, -1, -1);
        // The sunken state describes the whole combo box, so it is dropped unless the arrow is the
        // active part; otherwise a press elsewhere would make the arrow look pressed.
        if (!(combo->activeSubControls & SC_ComboBoxArrow))
            button.state &= ~State_Sunken;
        drawButtonPanel(&button, painter);
        QStyleOption glyph(*option);
        glyph.rect = arrow;
        QProxyStyle::drawPrimitive(PE_IndicatorArrowDown, &glyph, painter, widget);
        // Comes last so that neither the fill nor the arrow button covers the frame.
        drawFieldFrame(option->rect, enabled, painter);
        return;
    }
    if (control == CC_SpinBox) {
        // The base style draws the complete spin box first, then the theme's frame replaces its
        // outer border pixels.
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        drawFieldFrame(option->rect, option->state & State_Enabled, painter);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}
