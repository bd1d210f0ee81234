#pragma once

#include <QComboBox>
#include <cstdint>

// An editable drop-down list whose items carry a 32-bit value each. Items are added only by
// insertItemAt(); typing into the edit field never adds one. The selection set from code never
// raises itemSelected(), which only the user's pick of an item does.
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent = nullptr);

    // Inserts at `position` (0 … count; −1 appends). A position beyond the item count adds
    // nothing. Returns whether an item was added. The selection stays as it was.
    bool insertItemAt(int position, const QString& text, std::int32_t value);
    std::int32_t itemValue(int position) const;

    // −1 when nothing is selected.
    int selection() const { return currentIndex(); }
    // Holds the position in range: beyond the last item selects the last, below 0 selects nothing.
    void setSelection(int position);

Q_SIGNALS:
    void itemSelected();
};
