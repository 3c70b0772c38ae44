import QtQuick
import QtQuick.Controls

// A message with one "OK"; no heading area when the title is empty. A long message scrolls.
Dialog {
    id: dialog

    required property ScreenHelpers screens
    property string message

    objectName: "simpleDialog"
    anchors.centerIn: Overlay.overlay
    width: Math.min(Overlay.overlay ? Overlay.overlay.width - 48 : 360, 440)
    modal: true

    header: Label {
        objectName: "simpleDialogTitle"
        visible: dialog.title !== ""
        text: dialog.title
        padding: 24
        bottomPadding: 0
        elide: Label.ElideRight
        font.bold: true
        font.pixelSize: 18
        Accessible.name: text
    }

    ScrollView {
        anchors.fill: parent
        implicitWidth: dialog.availableWidth
        implicitHeight: Math.min(body.implicitHeight,
                                 Overlay.overlay ? Overlay.overlay.height * 0.6 : 400)
        contentWidth: availableWidth

        Label {
            id: body
            objectName: "simpleDialogMessage"
            width: parent.width
            wrapMode: Text.Wrap
            text: dialog.message
            Accessible.name: text
        }
    }

    footer: DialogButtonBox {
        PushButton {
            objectName: "simpleDialogOk"
            text: "OK"
            flat: true
            // Closes this dialog only, whatever lies under it.
            onClicked: dialog.close()
        }
    }

    // Made to be shown: it opens as soon as it exists and is gone once closed.
    Component.onCompleted: dialog.open()
    onAboutToShow: dialog.screens.popupOpened(dialog)
    onClosed: {
        dialog.screens.popupClosed(dialog);
        dialog.destroy();
    }
}
