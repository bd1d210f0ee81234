/*
 * Combines a tab bar with lists of child widgets, one list per tab, and shows the list that
 * matches the bar's current index. The bar owns the selection and the captions; its currentChanged
 * signal drives showPage(), which hides and shows the controls. No layout manages the bar, so
 * whatever changes its headers must also resize it to its new size hint.
 */
#include "toolkit/tab_control.h"

#include <QPainter>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <vector>

// A tab bar whose size hints can be overridden and which paints its own captions. The owner writes
// the two fields directly and must then call relayoutHeaders(), because the bar caches its layout.
class TabControl::HeaderBar : public QTabBar {
public:
    using QTabBar::QTabBar;

    // Indexed by tab; tabs past the end keep the style's width, so {60, 80} with three tabs fixes
    // only the first two.
    std::vector<int> widths;
    // 0 keeps the style's height.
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

    // The style draws each header's shape; the caption is centred in the whole header with its
    // blanks, without the style's padding, which would not leave room for it in a fixed width.
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        const int selected = currentIndex();
        // The first pass draws the other headers and the second the selected one, so that it lies
        // over its neighbours where they overlap.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < count(); ++i) {
                if ((i == selected) != (pass == 1))
                    continue;
                QStyleOptionTab option;
                initStyleOption(&option, i);
                painter.drawControl(QStyle::CE_TabBarTabShape, option);
                QRect caption = option.rect;
                // Lowering the top by 2 moves the centred caption down by 1 pixel.
                if (i != selected)
                    caption.adjust(0, 2, 0, 0);
                painter.setPen(option.palette.color(QPalette::WindowText));
                painter.drawText(caption, Qt::AlignCenter | Qt::TextDontClip, tabText(i));
            }
        }
    }
};

TabControl::TabControl(QWidget* parent)
    : QWidget(parent)
    , bar_(new HeaderBar(this)) {
    // The control paints the page frame itself, so the bar's base line is off; without expanding,
    // headers keep the widths they were given.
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
    // The list grows before the tab is added, because the first tab becomes current at once and
    // showPage(0) runs inside addTab().
    pages_.append(QVector<QWidget*>());
    const int page = bar_->addTab(caption);
    bar_->resize(bar_->sizeHint().width(), bar_->sizeHint().height());
    return page;
}

void TabControl::addToPage(int page, QWidget* control) {
    // Changing the parent hides a widget, so its visibility is set afterwards. The page must be an
    // index that addPage() returned.
    control->setParent(this);
    pages_[page].append(control);
    control->setVisible(page == currentPage());
    // Keeps the bar beneath the controls, so those placed over the header strip stay visible.
    bar_->lower();
}

void TabControl::setHeaderWidths(std::span<const int> widths) {
    bar_->widths.assign(widths.begin(), widths.end());
    relayoutHeaders();
}

void TabControl::setHeaderHeight(int height) {
    bar_->fixedHeight = height;
    relayoutHeaders();
}

void TabControl::relayoutHeaders() {
    // Setting a caption is the tab bar's way to forget the sizes it has laid its headers out with.
    for (int i = 0; i < bar_->count(); ++i)
        bar_->setTabText(i, bar_->tabText(i));
    bar_->resize(bar_->sizeHint());
    update();
}

void TabControl::showPage(int page) {
    // Hide the old page first so no control of two pages is ever shown at once.
    for (int p = 0; p < pages_.size(); ++p)
        if (p != page)
            for (QWidget* control : pages_[p])
                control->hide();
    // The index is -1 when no tab is current; then everything stays hidden.
    if (page >= 0 && page < pages_.size())
        for (QWidget* control : pages_[page])
            control->show();
    update();
}

void TabControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionTabWidgetFrame frame;
    frame.initFrom(this);
    // The frame starts on the bar's last row so that the two join: a 22-pixel bar in a control 200
    // high gives a frame from row 21, 179 high.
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
