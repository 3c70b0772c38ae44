import QtQuick
import QtQuick.Controls

// A combo box whose list holds its entries only while it is open. The entries belong to the box's
// delegate model but stand in the list's view: torn down with a page or the window, the model
// deleted them after their view was gone, and each entry a screen reader had reached announced
// itself shown from a half-destroyed control, which crashed. Given back at each close, they go
// while their view still stands.
ComboBox {
    id: box

    readonly property ListView _list: box.popup.contentItem as ListView
    // What the list shows while open: the box's delegate model, kept from the style's binding.
    property var _entries: null

    // A screen reader opens the list with a press, and steps through the choices as the arrow
    // keys do.
    Accessible.onPressAction: box.popup.open()
    Accessible.onIncreaseAction: box.incrementCurrentIndex()
    Accessible.onDecreaseAction: box.decrementCurrentIndex()

    Component.onCompleted: {
        if (!box._list)
            return;
        box._entries = box._list.model;
        box._list.model = null;
    }

    FocusRing {
        shown: box.visualFocus
    }

    Connections {
        target: box.popup

        function onAboutToShow() {
            if (box._list)
                box._list.model = box._entries;
        }
        function onClosed() {
            if (box._list)
                box._list.model = null;
        }
    }
}
