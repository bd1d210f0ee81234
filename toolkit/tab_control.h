#pragma once

#include <QTabBar>
#include <QVector>
#include <QWidget>
#include <span>

// A tab control whose pages are sets of controls placed relative to the control itself, header
// strip included. Only the current page's controls are shown. Each header can be given a fixed
// width, so that decorations laid over the strip can fall on the borders between headers.
class TabControl : public QWidget {
    Q_OBJECT
public:
    explicit TabControl(QWidget* parent = nullptr);

    int addPage(const QString& caption);
    // `control` becomes a child of the tab control and belongs to `page`.
    void addToPage(int page, QWidget* control);
    void setHeaderWidths(std::span<const int> widths);
    void setHeaderHeight(int height);

    int pageCount() const { return pages_.size(); }
    int currentPage() const;
    QString pageCaption(int page) const;
    const QVector<QWidget*>& pageControls(int page) const { return pages_[page]; }
    QTabBar* headerBar() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showPage(int page);
    void relayoutHeaders();

    class HeaderBar;
    HeaderBar* bar_;
    QVector<QVector<QWidget*>> pages_;
};
