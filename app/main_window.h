#pragma once

#include <QString>
#include <QWidget>

class TabControl;

// The board's one window: a fixed frame with every control of the layout tables, built hidden.
// Controls are found by their names (objectName), the names the rest of the program uses.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    MainWindow();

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
    void attachPictures();
};
