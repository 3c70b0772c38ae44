import QtQuick
import QtQuick.Controls

// A button of the screens, its label as written (not in the style's capitals) and its words as
// its name. A click, Space, either Enter key and a screen reader's press all press it, none of
// them while it is disabled; a ring shows when the keyboard reached it.
Button {
    id: button

    font.capitalization: Font.MixedCase
    Accessible.name: text
    Accessible.onPressAction: if (button.enabled) button.clicked()
    Keys.onReturnPressed: if (button.enabled) button.clicked()
    Keys.onEnterPressed: if (button.enabled) button.clicked()

    FocusRing {
        anchors.margins: 2
        shown: button.visualFocus
    }
}
