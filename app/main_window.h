#pragma once

#include <QString>
#include <QWidget>
#include <array>

class ComboBox;
class Label;
class PictureBox;
class QPushButton;
class SkinButton;
class Slider;
class TabControl;
class Timer;

// The controls the program's handlers act on, each found once by its name as the window is built;
// none is null.
struct BoardControls {
    std::array<QPushButton*, 90> soundButtons; // 按钮1 … 按钮90, by number − 1
    QPushButton* hideButton;                   // 按钮91
    SkinButton* stopButton;                    // 超级按钮1
    Slider* volume;                            // 滑块条1
    ComboBox* deviceList;                      // 组合框1
    Timer* bannerTimer;                        // 时钟1
    std::array<PictureBox*, 3> banners;        // 图片框4, 图片框5, 图片框6
    Label* contactLabel;                       // 透明标签3
    std::array<PictureBox*, 5> gallery;        // in the hover-zoom strip's order
    Label* chatLink;                           // 透明标签4, which holds the chat link
    PictureBox* chatBadge;                     // 图片框8
    Label* chatBadgeArea;                      // 透明标签5, over the badge
    std::array<SkinButton*, 2> webSiteButtons; // 超级按钮3, 超级按钮2
    TabControl* tabs;                          // 选择夹1
};

// The board's one window: a fixed frame with every control of the layout tables, built hidden.
// Controls carry their names (objectName), the names the rest of the program uses; the handlers
// reach them through controls().
class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow();

    const BoardControls& controls() const { return controls_; }

    template <class Control> Control* control(const QString& name) const {
        return findChild<Control*>(name, Qt::FindChildrenRecursively);
    }

    // Puts the window centred within its screen's available area (without panels and docks),
    // computed from its outer size, and never above or left of that area. Called before the
    // native window is created, so that the point is the frame's, not the client area's.
    void centreOnScreen();

Q_SIGNALS:
    // The user asked to close the window; the close always proceeds.
    void closeQuery();
    // The mouse moved over the window's own surface, outside its controls.
    void surfaceMouseMoved();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void findControls();
    void attachPictures();

    BoardControls controls_{};
};
