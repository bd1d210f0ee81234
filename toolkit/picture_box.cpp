/*
 * Shows encoded bytes along one of two paths: a GIF within the limits is played by a QMovie that
 * repaints the box at each frame, while other bytes are decoded into decoded_ and stretched into
 * scaled_ when first needed. setPicture() drops the earlier results and picks the path, and a
 * non-null movie_ tells the other methods which one is active. Resizing needs no handler, because
 * the next paint runs prepare(), which compares both cached images with the current size.
 */
#include "toolkit/picture_box.h"

#include "toolkit/picture_decoder.h"

#include <QBuffer>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>

PictureBox::PictureBox(QWidget* parent)
    : QWidget(parent)
    , background_(palette().color(QPalette::Button)) {
    setMouseTracking(true);
    // Qt no longer erases the box before a paint, so paintEvent() has to cover the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

PictureBox::~PictureBox() {
    stopMovie();
}

void PictureBox::setPicture(const QByteArray& bytes) {
    // This comes before bytes_ changes, because a running movie reads from bytes_ itself through
    // movieData_.
    stopMovie();
    bytes_ = bytes;
    decoded_ = {};
    scaled_ = {};
    decodeFailed_ = false;
    // A GIF beyond the limits is shown as undecodable bytes are: the background.
    if (DetectPictureFormat(bytes_) == PictureFormat::Gif && GifWithinLimits(bytes_))
        startMovie();
    update();
}

void PictureBox::setBackgroundColor(const QColor& color) {
    background_ = color;
    update();
}

bool PictureBox::hasDecodedPicture() const {
    if (movie_)
        return movie_->isValid() && !movie_->currentImage().isNull();
    return !decoded_.isNull();
}

void PictureBox::prepare() {
    if (movie_ || bytes_.isEmpty() || size().isEmpty())
        return;
    // A box that has grown beyond what the picture was decoded for decodes it again, finer.
    const QSize need = size();
    // A 1600 × 1200 JPEG first shown at 200 × 150 is decoded at 1/8, exactly 200 × 150. When the
    // box grows to 300 × 200 it is decoded again at 2/8, 400 × 300. A picture already at its
    // stored size has nothing finer to give and is kept.
    if (!decoded_.isNull() &&
        (decoded_.width() < need.width() || decoded_.height() < need.height()) &&
        decoded_.size() != StillPictureSize(bytes_))
        decoded_ = {};
    // The failure is remembered, so bad bytes are not tried again at every paint; setPicture()
    // clears it.
    if (decoded_.isNull() && !decodeFailed_)
        decodeStill();
    if (!decoded_.isNull() && scaled_.size() != size())
        scaled_ = QPixmap::fromImage(
            decoded_.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void PictureBox::decodeStill() {
    decoded_ = DecodeStillPicture(bytes_, size());
    decodeFailed_ = decoded_.isNull();
}

void PictureBox::startMovie() {
    movieData_ = std::make_unique<QBuffer>(&bytes_);
    movieData_->open(QIODevice::ReadOnly);
    movie_ = std::make_unique<QMovie>(movieData_.get(), "gif");
    movie_->setCacheMode(QMovie::CacheAll);
    connect(movie_.get(), &QMovie::frameChanged, this, [this] { update(); });
    movie_->start();
}

void PictureBox::stopMovie() {
    if (!movie_)
        return;
    movie_->stop();
    // The movie goes before the buffer it reads from.
    movie_.reset();
    movieData_.reset();
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    if (movie_) {
        const QImage frame = movie_->currentImage();
        if (!frame.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(rect(), frame);
        }
        return;
    }
    prepare();
    if (!scaled_.isNull())
        painter.drawPixmap(0, 0, scaled_);
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
    Q_EMIT mouseMoved();
    QWidget::mouseMoveEvent(event);
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        Q_EMIT leftPressed();
    QWidget::mousePressEvent(event);
}
