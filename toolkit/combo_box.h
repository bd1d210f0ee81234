#pragma once

#include <QComboBox>
#include <cstdint>

// An editable drop-down list whose items carry a 32-bit value each. Items are added only by
// insertItemAt(); typing into the edit field never adds one and never picks one: there is no
// completion, and ending the edit (Tab, Return, a click elsewhere) picks nothing, even when the
// text is an item's. itemSelected() is raised only for the user's pick of an item: a choice in
// the dropped list, the arrow and page keys or the wheel while the box has the keyboard focus.
// The selection set from code never raises it.
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent = nullptr);

    // Inserts at `position` (0 … count; −1 appends). A position beyond the item count adds
    // nothing. Returns whether an item was added. The selection stays as it was.
    bool insertItemAt(int position, const QString& text, std::int32_t value);
    std::int32_t itemValue(int position) const;
    // An item that is not available (a sound card that is not plugged in) is shown greyed, with
    // its text unchanged, in the list and in the edit field while it is selected; the user may
    // still pick it. Items are available when inserted.
    void setItemAvailable(int position, bool available);
    bool itemAvailable(int position) const;

    // −1 when nothing is selected.
    int selection() const { return currentIndex(); }
    // Holds the position in range: beyond the last item selects the last, below 0 selects nothing.
    void setSelection(int position);

    // The height of the edit field and the dropped list together; the list shows as many items
    // as fit and scrolls the rest.
    void setDroppedHeight(int height) { droppedHeight_ = height; }
    void showPopup() override;

Q_SIGNALS:
    void itemSelected();
    // The dropped list is about to open.
    void popupAboutToShow();

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    void showSelectionAvailability();

    int droppedHeight_ = 0;
};
