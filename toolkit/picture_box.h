#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <memory>

class QBuffer;
class QMovie;

// Shows one picture given as encoded bytes (JPEG, PNG or animated GIF), stretched over the whole
// box whatever its own size and aspect ratio, over the box's background colour. The box keeps the
// very bytes it was given and hands them back, so a caller can tell which picture it holds; bytes
// that cannot be decoded leave only the background showing.
class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);
    ~PictureBox() override;

    // Bytes made with QByteArray::fromRawData() stay where they are: nothing is copied.
    void setPicture(const QByteArray& bytes);
    const QByteArray& picture() const { return bytes_; }

    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const { return background_; }

    // Whether the picture decoded (an animation: whether its first frame did).
    bool hasDecodedPicture() const;
    // The decoded still picture before it is scaled to the box (for tests and benchmarks).
    QSize decodedSize() const { return decoded_.size(); }
    // Decodes and scales for the current size now instead of at the next paint.
    void prepare();

Q_SIGNALS:
    void mouseMoved();
    void leftPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void decodeStill();
    void startMovie();
    void stopMovie();

    QByteArray bytes_;
    QColor background_;
    QImage decoded_; // at a DCT scale that covers the box
    bool decodeFailed_ = false;
    QPixmap scaled_; // decoded_ stretched to the box's current size
    std::unique_ptr<QBuffer> movieData_;
    std::unique_ptr<QMovie> movie_;
};
