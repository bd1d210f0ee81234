#include "toolkit/combo_box.h"

#include <QLineEdit>
#include <QSignalBlocker>

ComboBox::ComboBox(QWidget* parent)
    : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(8);
    connect(this, &QComboBox::activated, this, &ComboBox::itemSelected);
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

void ComboBox::setSelection(int position) {
    const QSignalBlocker quiet(this);
    if (position < 0) {
        setCurrentIndex(-1);
        setEditText(QString());
        return;
    }
    setCurrentIndex(std::min(position, count() - 1));
}
