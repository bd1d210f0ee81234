#include "toolkit/tab_control.h"

#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <vector>

class TabControl::HeaderBar : public QTabBar {
public:
    using QTabBar::QTabBar;

    std::vector<int> widths;
    int fixedHeight = 0;

protected:
    QSize tabSizeHint(int index) const override {
        QSize hint = QTabBar::tabSizeHint(index);
        if (std::size_t(index) < widths.size())
            hint.setWidth(widths[std::size_t(index)]);
        if (fixedHeight > 0)
            hint.setHeight(fixedHeight);
        return hint;
    }
};

TabControl::TabControl(QWidget* parent)
    : QWidget(parent)
    , bar_(new HeaderBar(this)) {
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    bar_->setUsesScrollButtons(false);
    bar_->setElideMode(Qt::ElideNone);
    bar_->setFocusPolicy(Qt::TabFocus);
    connect(bar_, &QTabBar::currentChanged, this, &TabControl::showPage);
}

int TabControl::currentPage() const {
    return bar_->currentIndex();
}

QString TabControl::pageCaption(int page) const {
    return bar_->tabText(page);
}

QTabBar* TabControl::headerBar() const {
    return bar_;
}

int TabControl::addPage(const QString& caption) {
    pages_.append(QVector<QWidget*>());
    const int page = bar_->addTab(caption);
    bar_->resize(bar_->sizeHint().width(), bar_->sizeHint().height());
    return page;
}

void TabControl::addToPage(int page, QWidget* control) {
    control->setParent(this);
    pages_[page].append(control);
    control->setVisible(page == currentPage());
    bar_->lower();
}

void TabControl::setHeaderWidths(std::span<const int> widths) {
    bar_->widths.assign(widths.begin(), widths.end());
    bar_->resize(bar_->sizeHint());
    update();
}

void TabControl::setHeaderHeight(int height) {
    bar_->fixedHeight = height;
    bar_->resize(bar_->sizeHint());
    update();
}

void TabControl::showPage(int page) {
    // Hide the old page first so no control of two pages is ever shown at once.
    for (int p = 0; p < pages_.size(); ++p)
        if (p != page)
            for (QWidget* control : pages_[p])
                control->hide();
    if (page >= 0 && page < pages_.size())
        for (QWidget* control : pages_[page])
            control->show();
    update();
}

void TabControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    const int top = bar_->height() - 1;
    frame.rect = QRect(0, top, width(), height() - top);
    frame.shape = QTabBar::RoundedNorth;
    frame.tabBarSize = bar_->size();
    frame.tabBarRect = bar_->geometry();
    frame.selectedTabRect = bar_->tabRect(bar_->currentIndex());
    frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &frame, &painter, this);
}

void TabControl::resizeEvent(QResizeEvent*) {
    bar_->resize(bar_->sizeHint());
}
