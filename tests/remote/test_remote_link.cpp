/*
 * Sets up the window in the program's manner, with a fake audio library, and starts the remote
 * page on it. The fixture finds the page through the address file, as an outside reader would;
 * post() then sends commands to that port. Effects are read in three places: the calls recorded by
 * the fake library, the window's controls, and the state messages on a WebSocket.
 */
#include "app/event_bindings.h"
#include "app/main_window.h"
#include "app/program_entry.h"
#include "app/remote_link.h"
#include "playback/background_saver.h"
#include "playback/playback_controller.h"
#include "remote/page_address_file.h"
#include "tests/support/fake_audio_library.h"
#include "tests/support/temp_dir.h"
#include "toolkit/combo_box.h"
#include "toolkit/skin_button.h"
#include "toolkit/slider.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <gtest/gtest.h>

// The page tied to the real window, with the fake audio library: a press on the page is a click
// in the window, the window's controls follow the page, and the page follows the window.

namespace {

constexpr int kDeadlineMs = 10000;

class RemoteLinkTest : public testing::Test {
protected:
    // The order matters: the devices are set before the window's creation step, events are bound
    // before it runs, and the remote is started before its address file is read. The calls made
    // during start-up are dropped at the end, so a test sees those it causes itself.
    RemoteLinkTest() {
        audio.setDevices({"Default", "Speakers A", "Speakers B"});
        BindEvents(window, settings, saver);
        OnMainWindowCreated(window, {directory.path(), settings}, FakeAudioLibrary::image());
        remote = StartRemote(window, {QStringLiteral("soundboard")}, settings);
        QFile file(PageAddressFile());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        address = QUrl(QString::fromUtf8(file.readAll().trimmed()));
        audio.clearCalls();
    }

    // POSTs `path` and waits for the answer's status.
    int post(const QByteArray& path) {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(address.port()));
        client.write("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                     QByteArray::number(address.port()) + "\r\nContent-Length: 0\r\n\r\n");
        QByteArray answer;
        // The end of the headers is enough, as the status is all that is returned. If nothing
        // comes before the deadline the result is 0.
        QTest::qWaitFor([&] { return (answer += client.readAll()).contains("\r\n\r\n"); },
                        kDeadlineMs);
        return answer.mid(9, 3).toInt();
    }

    const BoardControls& controls() const { return window.controls(); }

    // Members are destroyed in reverse order: the remote goes before the window it is tied to, the
    // window before the saver, and the directory and the fake library after them. `settings` is
    // built from `directory` and so has to follow it.
    FakeAudioLibrary audio;
    TempDir directory;
    std::filesystem::path settings = directory / "配置.ini";
    BackgroundSaver saver;
    MainWindow window;
    std::shared_ptr<void> remote;
    QUrl address;
};

TEST_F(RemoteLinkTest, APressOnThePageIsAClickInTheWindow) {
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(address.host(), QStringLiteral("127.0.0.1"));

    // The list of buttons counts from 0, so index 6 is button 7. A real click is recorded first
    // and serves as the pattern for the press from the page.
    controls().soundButtons[6]->click();
    const std::vector<AudioCall> clicked = audio.calls();
    audio.clearCalls();
    ASSERT_EQ(post("/api/play/7"), 200);
    const std::vector<AudioCall> pressed = audio.calls();
    ASSERT_EQ(pressed.size(), clicked.size());
    for (std::size_t i = 0; i < pressed.size(); ++i) {
        EXPECT_EQ(pressed[i].function, clicked[i].function) << i;
        // The same clip bytes; the handles differ, as for any two clicks.
        if (pressed[i].function == "BASS_StreamCreateFile")
            EXPECT_EQ(pressed[i].arguments, clicked[i].arguments);
    }

    audio.clearCalls();
    ASSERT_EQ(post("/api/stop"), 200);
    // Just the names are kept, because the handles passed along differ from run to run.
    std::vector<std::string> stopped;
    for (const AudioCall& call : audio.calls())
        stopped.push_back(call.function);
    EXPECT_EQ(stopped, (std::vector<std::string>{"BASS_ChannelStop", "BASS_StreamFree"}));

    audio.clearCalls();
    EXPECT_EQ(post("/api/play/91"), 404);
    EXPECT_EQ(post("/api/play/0"), 404);
    EXPECT_TRUE(audio.calls().empty());
}

TEST_F(RemoteLinkTest, TheWindowFollowsThePage) {
    ASSERT_EQ(post("/api/volume/20"), 200);
    EXPECT_EQ(controls().volume->position(), 20);
    // Position 20 on a scale that ends at 50 gives 20 / 50 = 0.4.
    EXPECT_FLOAT_EQ(CurrentVolume, 0.4f);

    audio.clearCalls();
    ASSERT_EQ(post("/api/device/3"), 200);
    // Device number 3 is the third item, at position 2, while BASS_Init below is given the number
    // 3. The old output must be freed before the new one is opened.
    EXPECT_EQ(controls().deviceList->selection(), 2);
    const std::vector<AudioCall> calls = audio.calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].function, "BASS_Free");
    EXPECT_EQ(calls[1].function, "BASS_Init");
    EXPECT_EQ(calls[1].arguments.at(0), 3);
    // Saved as a pick in the window is, on the saver's thread.
    QFile saved(QString::fromStdString(settings.string()));
    // The file is written on another thread, so it is polled. Closing it first lets each try open
    // it afresh and read the contents as they are then.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            saved.close();
            return saved.open(QIODevice::ReadOnly) && saved.readAll().contains("=3");
        },
        kDeadlineMs));
}

TEST_F(RemoteLinkTest, ThePageFollowsTheWindow) {
    QWebSocket page;
    QJsonObject last;
    int messages = 0;
    // Keeps the latest message and counts them; the first arrives on connecting, before anything
    // has changed.
    QObject::connect(&page, &QWebSocket::textMessageReceived, [&](const QString& text) {
        last = QJsonDocument::fromJson(text.toUtf8()).object();
        ++messages;
    });
    page.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/events").arg(address.port())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages == 1; }, kDeadlineMs));
    EXPECT_EQ(last["playing"].toInt(), 0);
    EXPECT_EQ(last["volume"].toInt(), 50);
    EXPECT_EQ(last["device"].toInt(), 1);
    EXPECT_EQ(last["devices"].toArray().size(), 3);

    // Index 7 is button 8, the number the page is told. A `playing` of 0 means that no clip is
    // playing.
    controls().soundButtons[7]->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return last["playing"].toInt() == 8; }, kDeadlineMs));
    controls().stopButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return last["playing"].toInt() == 0; }, kDeadlineMs));

    controls().volume->setValue(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return last["volume"].toInt() == 10; }, kDeadlineMs));

    // Position 1 in the window's list is also index 1 in the message, so the second device must be
    // shown as unavailable.
    controls().deviceList->setItemAvailable(1, false);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !last["devices"].toArray()[1].toObject()["available"].toBool(); },
        kDeadlineMs))
        << "a card that goes is shown gone";
    controls().deviceList->insertItemAt(3, QStringLiteral("USB"), 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return last["devices"].toArray().size() == 4; }, kDeadlineMs))
        << "a card that comes is listed";

    // A pick closes the output under the clip: nothing plays after it.
    controls().soundButtons[2]->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return last["playing"].toInt() == 3; }, kDeadlineMs));
    controls().deviceList->setSelection(1);
    // The test sends the signal itself after moving the selection. Position 1 is reported to the
    // page as device 2.
    Q_EMIT controls().deviceList->itemSelected();
    ASSERT_TRUE(QTest::qWaitFor([&] { return last["playing"].toInt() == 0; }, kDeadlineMs));
    EXPECT_EQ(last["device"].toInt(), 2);
}

TEST_F(RemoteLinkTest, TheAddressFileGoesWithThePage) {
    EXPECT_TRUE(QFile::exists(PageAddressFile()));
    // This pointer keeps the page alive. The file is checked directly after the release, with no
    // event loop run in between, so it has to be removed as part of the release itself.
    remote.reset();
    EXPECT_FALSE(QFile::exists(PageAddressFile()));
}

} // namespace
