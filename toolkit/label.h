#pragma once

#include <QLabel>

// A label draws its caption left-aligned, a one-line caption centred vertically and a word-wrapped
// one from the top. An opaque label fills its rectangle with its background colour first; a
// transparent one draws only its text over whatever lies beneath and still takes mouse presses.
// Captions keep their CR LF line breaks as given; they are drawn as line breaks, by default at the
// face's own line pitch, or a fixed number of pixels apart, each line (after a break or where a
// word-wrapped text wraps) centred in its band.
class Label : public QLabel {
    Q_OBJECT
public:
    enum class Kind { Opaque, Transparent };

    explicit Label(Kind kind, QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    const QString& caption() const { return caption_; }

    void setWordWrapped(bool wrapped);
    void setTextColor(const QColor& color);
    void setBackgroundColor(const QColor& color);
    // Pixels from the top of one line to the top of the next; 0 keeps the face's pitch.
    void setLinePitch(int pixels);
    int linePitch() const { return linePitch_; }

Q_SIGNALS:
    void leftPressed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
    int linePitch_ = 0;
};
