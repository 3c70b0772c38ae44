import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

// The screen's main action. In the dark theme the style fills a highlighted button with the pale
// accent shade, where its white label is hard to read; the primary colour keeps it legible.
Button {
    id: button

    // The label as written, not in the style's capitals.
    font.capitalization: Font.MixedCase
    highlighted: true
    Material.background: Material.primary
    Accessible.name: text
    // A screen reader's press does what a click does, and nothing while the button is disabled.
    Accessible.onPressAction: if (button.enabled) button.clicked()
    // Enter on the focused button, as Space.
    Keys.onReturnPressed: if (button.enabled) button.clicked()
    Keys.onEnterPressed: if (button.enabled) button.clicked()

    // Drawn round the button when the keyboard reached it.
    FocusRing {
        anchors.margins: 2
        shown: button.visualFocus
    }
}
