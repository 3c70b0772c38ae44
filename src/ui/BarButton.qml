import QtQuick
import QtQuick.Controls

// A button of a title bar. A click, Space, either Enter key and a screen reader's press all press
// it; a ring shows when the keyboard reached it.
ToolButton {
    id: button

    Accessible.onPressAction: if (button.enabled) button.clicked()
    Keys.onReturnPressed: if (button.enabled) button.clicked()
    Keys.onEnterPressed: if (button.enabled) button.clicked()

    FocusRing {
        shown: button.visualFocus
    }
}
