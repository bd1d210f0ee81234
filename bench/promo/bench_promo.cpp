// What the maker's pages cost the GUI thread: a banner tick (finding each box's picture in its
// cycle and giving it the next), the three new banners decoded for their boxes as their paint
// does, beside Qt's own decoder on the same bytes; and one hover over the gallery.
#include "app/main_window.h"
#include "app/promo_controls.h"
#include "promo/banner_rotator.h"
#include "promo/hover_zoom_strip.h"
#include "toolkit/picture_box.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <benchmark/benchmark.h>

namespace {

bool NoBounce(ThreadRoutine, std::intptr_t) {
    return true;
}

void BannerTickRotation(benchmark::State& state) {
    MainWindow window;
    Banners banners = BannersOf(window);
    const ScopedOverride noBounce(BannerRotator::bounceStarter, &NoBounce);
    BannerRotator::SetUp(banners);
    for (auto _ : state)
        BannerRotator::OnTick(banners);
}
BENCHMARK(BannerTickRotation);

// The worst case of the comparison: every box holds a copy of its last picture, so each tick
// compares all the bytes of one candidate per box.
void BannerTickRotationOfCopies(benchmark::State& state) {
    MainWindow window;
    Banners banners = BannersOf(window);
    const ScopedOverride noBounce(BannerRotator::bounceStarter, &NoBounce);
    for (auto _ : state) {
        state.PauseTiming();
        for (BannerBox& banner : banners.boxes)
            banner.box->setPicture(QByteArray(banner.cycle[6].constData(), banner.cycle[6].size()));
        state.ResumeTiming();
        BannerRotator::OnTick(banners);
    }
}
BENCHMARK(BannerTickRotationOfCopies);

void BannerTickWithDecoding(benchmark::State& state) {
    MainWindow window;
    Banners banners = BannersOf(window);
    const ScopedOverride noBounce(BannerRotator::bounceStarter, &NoBounce);
    BannerRotator::SetUp(banners);
    for (auto _ : state) {
        BannerRotator::OnTick(banners);
        for (const BannerBox& banner : banners.boxes)
            banner.box->prepare();
    }
}
BENCHMARK(BannerTickWithDecoding)->Unit(benchmark::kMillisecond);

// The peer: Qt's own JPEG reader on the same pictures, scaled to the box and made a pixmap the
// same way.
void BannerDecodingByQt(benchmark::State& state) {
    MainWindow window;
    const Banners banners = BannersOf(window);
    std::size_t position = 0;
    for (auto _ : state) {
        for (const BannerBox& banner : banners.boxes) {
            const QImage image = QImage::fromData(banner.cycle[position]);
            benchmark::DoNotOptimize(QPixmap::fromImage(
                image.scaled(130, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        }
        position = (position + 1) % 7;
    }
}
BENCHMARK(BannerDecodingByQt)->Unit(benchmark::kMillisecond);

void GalleryHover(benchmark::State& state) {
    MainWindow window;
    const HoverZoomStrip::Pictures gallery = GalleryOf(window);
    std::size_t hovered = 0;
    for (auto _ : state) {
        HoverZoomStrip::OnPictureMouseMove(gallery, hovered);
        hovered = (hovered + 1) % gallery.size();
    }
}
BENCHMARK(GalleryHover);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
