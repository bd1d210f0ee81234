/*
 * A plain-text label with an optional fixed line pitch. With no pitch set QLabel paints the text;
 * otherwise paintEvent() lays it out line by line from the same text, font, palette and wrap
 * setting.
 */
#include "toolkit/label.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

Label::Label(Kind kind, QWidget* parent)
    : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setAutoFillBackground(kind == Kind::Opaque);
    // A transparent label over a picture must take the press itself, not pass it on.
    setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

void Label::setCaption(const QString& caption) {
    caption_ = caption;
    // Only the shown text has its line breaks reduced to "\n", on which paintEvent() splits;
    // caption_ keeps the caption as given.
    QString shown = caption;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    setText(shown);
}

void Label::setWordWrapped(bool wrapped) {
    setWordWrap(wrapped);
    setAlignment(Qt::AlignLeft | (wrapped ? Qt::AlignTop : Qt::AlignVCenter));
}

void Label::setTextColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    setPalette(p);
}

void Label::setBackgroundColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

void Label::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        Q_EMIT leftPressed();
    // Accepted for every button, so no press travels on to the parent widget.
    event->accept();
}

void Label::setLinePitch(int pixels) {
    linePitch_ = pixels;
    update();
}

void Label::paintEvent(QPaintEvent* event) {
    if (linePitch_ <= 0) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    // Each line, wrapped or after a line break, is centred in a band of the pitch's height.
    qreal top = 0;
    for (const QString& paragraph : text().split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Without wrapping, the huge width keeps a paragraph on one line.
            line.setLineWidth(wordWrap() ? width() : 1e6);
            line.setPosition({0, top + (linePitch_ - line.height()) / 2});
            top += linePitch_;
        }
        layout.endLayout();
        layout.draw(&painter, {0, 0});
    }
}
