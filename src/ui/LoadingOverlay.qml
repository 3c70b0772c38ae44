import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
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
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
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
            Layout.alignment: Qt.AlignHCenter
            running: true
            Accessible.name: "Đang tải"
        }

        MainButton {
            objectName: "stopButton"
            Layout.alignment: Qt.AlignHCenter
            visible: overlay.run !== null
            text: "Dừng"
            focus: visible
            onClicked: overlay.run.stop()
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
