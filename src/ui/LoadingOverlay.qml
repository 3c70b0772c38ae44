import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Shapes
import Tallyvane

// An indeterminate indicator over the dimmed window while a call runs. A tap outside closes
// it, so a stuck call never locks the window. Over a check run it offers "Dừng".
Popup {
    id: overlay

    required property ScreenHelpers screens
    // The coordinator of the check run under way; none for other calls.
    property CheckRun run: null

    objectName: "loadingOverlay"
    anchors.centerIn: Overlay.overlay
    modal: true
    // "Dừng" takes the keyboard while a run is covered.
    focus: overlay.run !== null
    // Escape over a run stops it, as "Dừng" does: the overlay stays while the run goes on.
    closePolicy: overlay.run !== null ? Popup.CloseOnPressOutside
                                      : Popup.CloseOnPressOutside | Popup.CloseOnEscape
    padding: overlay.run !== null ? 24 : 0
    // A card under the indicator and "Dừng", so the button does not float over the page's text.
    background: Rectangle {
        visible: overlay.run !== null
        radius: 4
        color: overlay.Material.dialogColor
    }

    ColumnLayout {
        spacing: 16

        BusyIndicator {
            id: indicator

            // Twelfths of a circle turned so far.
            property int turn: 0

            Layout.alignment: Qt.AlignHCenter
            running: true
            Accessible.name: "Đang tải"

            // An arc turned a twelfth of a circle ten times a second. The style's own ring is
            // animated on every frame, and where the desktop draws in software a redraw of the
            // whole window sixty times a second took the cores from the run it stands for.
            contentItem: Shape {
                implicitWidth: 48
                implicitHeight: 48
                visible: indicator.running
                rotation: indicator.turn * 30

                ShapePath {
                    strokeColor: indicator.Material.accentColor
                    strokeWidth: 4
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    PathAngleArc {
                        centerX: 24
                        centerY: 24
                        radiusX: 20
                        radiusY: 20
                        startAngle: 0
                        sweepAngle: 270
                    }
                }
            }

            Timer {
                interval: 100
                repeat: true
                running: indicator.running && indicator.visible
                onTriggered: indicator.turn = (indicator.turn + 1) % 12
            }
        }

        MainButton {
            objectName: "stopButton"
            Layout.alignment: Qt.AlignHCenter
            visible: overlay.run !== null
            text: "Dừng"
            focus: visible
            onClicked: overlay.run.stop()
            Keys.onEscapePressed: overlay.run.stop()
        }
    }

    // Made to be shown: it opens as soon as it exists and is gone once closed.
    Component.onCompleted: overlay.open()
    onAboutToShow: overlay.screens.popupOpened(overlay)
    onClosed: {
        overlay.screens.popupClosed(overlay);
        overlay.destroy();
    }
}
