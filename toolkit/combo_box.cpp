#include "toolkit/combo_box.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QWheelEvent>

ComboBox::ComboBox(QWidget* parent)
    : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // Qt completes typed text from the items and, when an edit ends on an item's text, selects
    // that item and reports it as activated: typing would switch the device. Neither happens.
    setCompleter(nullptr);
    disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
    // The wheel must not take the focus on its way: it picks only in a box that already has it.
    setFocusPolicy(Qt::StrongFocus);
    setMaxVisibleItems(128);
    connect(this, &QComboBox::activated, this, &ComboBox::itemSelected);
    connect(this, &QComboBox::currentIndexChanged, this, &ComboBox::showSelectionAvailability);
}

bool ComboBox::insertItemAt(int position, const QString& text, std::int32_t value) {
    if (position == -1)
        position = count();
    if (position < 0 || position > count())
        return false;
    const QSignalBlocker quiet(this);
    const int selected = currentIndex();
    const QString edited = currentText();
    insertItem(position, text, QVariant::fromValue(value));
    // Qt selects the first item put into an empty list; an inserted item changes no selection.
    if (selected < 0) {
        setCurrentIndex(-1);
        setEditText(edited);
    }
    return true;
}

std::int32_t ComboBox::itemValue(int position) const {
    if (position < 0 || position >= count())
        return -1;
    return itemData(position).value<std::int32_t>();
}

void ComboBox::setItemAvailable(int position, bool available) {
    if (position < 0 || position >= count())
        return;
    setItemData(position,
                available ? QVariant()
                          : QVariant(palette().brush(QPalette::Disabled, QPalette::Text)),
                Qt::ForegroundRole);
    showSelectionAvailability();
}

bool ComboBox::itemAvailable(int position) const {
    return position >= 0 && position < count() && !itemData(position, Qt::ForegroundRole).isValid();
}

void ComboBox::showSelectionAvailability() {
    QPalette shown = palette();
    if (currentIndex() >= 0 && !itemAvailable(currentIndex()))
        shown.setBrush(QPalette::Text, palette().brush(QPalette::Disabled, QPalette::Text));
    lineEdit()->setPalette(shown);
}

void ComboBox::setSelection(int position) {
    {
        const QSignalBlocker quiet(this);
        if (position < 0) {
            setCurrentIndex(-1);
            setEditText(QString());
        } else {
            setCurrentIndex(std::min(position, count() - 1));
        }
    }
    showSelectionAvailability();
}

void ComboBox::showPopup() {
    Q_EMIT popupAboutToShow();
    QComboBox::showPopup();
    QWidget* frame = view()->window();
    const int listHeight = droppedHeight_ - height();
    if (droppedHeight_ <= 0 || frame->height() <= listHeight)
        return;
    QRect dropped = frame->geometry();
    // A list that opened above the box keeps its bottom edge against the box.
    if (dropped.top() < mapToGlobal(QPoint(0, 0)).y())
        dropped.setTop(dropped.bottom() + 1 - listHeight);
    else
        dropped.setHeight(listHeight);
    frame->setGeometry(dropped);
}

void ComboBox::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}
