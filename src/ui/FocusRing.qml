import QtQuick
import QtQuick.Controls.Material

// Drawn round the control it is declared in, while the keyboard has reached that control; in the
// control's own foreground colour.
Rectangle {
    required property bool shown

    objectName: "focusRing"
    anchors.fill: parent
    z: 1
    visible: shown
    color: "transparent"
    radius: 4
    border.width: 2
    border.color: Material.foreground
}
