import QtQuick
import QtQuick.Controls

// An indeterminate indicator over the dimmed window while a call runs. A tap outside closes
// it, so a stuck call never locks the window.
Popup {
    id: overlay

    required property ScreenHelpers screens

    objectName: "loadingOverlay"
    anchors.centerIn: Overlay.overlay
    modal: true
    closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
    background: Item {}

    BusyIndicator {
        running: true
        Accessible.name: "Đang tải"
    }

    // Made to be shown: it opens as soon as it exists and is gone once closed.
    Component.onCompleted: overlay.open()
    onAboutToShow: overlay.screens.popupOpened(overlay)
    onClosed: {
        overlay.screens.popupClosed(overlay);
        overlay.destroy();
    }
}
