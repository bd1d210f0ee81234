// Decoding and scaling every picture of the window for its box, as the first paint does.
#include "app/main_window.h"
#include "toolkit/picture_box.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

void WindowPicturesDecodedForTheirBoxes(benchmark::State& state) {
    MainWindow window;
    QList<PictureBox*> boxes = window.findChildren<PictureBox*>();
    for (auto _ : state) {
        for (PictureBox* box : boxes)
            box->setPicture(box->picture()); // forgets the decoded picture, keeps the bytes
        for (PictureBox* box : boxes)
            box->prepare();
    }
    int decoded = 0;
    for (PictureBox* box : boxes)
        decoded += box->hasDecodedPicture();
    state.counters["pictures"] = decoded;
}
BENCHMARK(WindowPicturesDecodedForTheirBoxes)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
