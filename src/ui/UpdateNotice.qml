import QtQuick
import QtQuick.Controls
import Tallyvane

// Offers the published version. Only "TẢI NGAY" closes it: the user is meant to read it.
Dialog {
    id: notice

    required property ScreenHelpers screens
    required property UpdateNoticeModel model

    objectName: "updateNotice"
    anchors.centerIn: Overlay.overlay
    width: Math.min(Overlay.overlay ? Overlay.overlay.width - 48 : 360, 440)
    modal: true
    closePolicy: Popup.NoAutoClose
    title: notice.model.updateNoticeTitle

    header: Label {
        objectName: "updateNoticeTitle"
        text: notice.title
        padding: 24
        bottomPadding: 0
        wrapMode: Text.Wrap
        font.bold: true
        font.pixelSize: 18
        Accessible.name: text
    }

    ScrollView {
        anchors.fill: parent
        implicitWidth: notice.availableWidth
        implicitHeight: Math.min(notes.implicitHeight,
                                 Overlay.overlay ? Overlay.overlay.height * 0.5 : 300)
        contentWidth: availableWidth

        Label {
            id: notes
            objectName: "updateNotes"
            width: parent.width
            wrapMode: Text.Wrap
            text: notice.model.updateNotes
            Accessible.name: text
        }
    }

    footer: DialogButtonBox {
        Button {
            // The label as written, not in the style's capitals.
            font.capitalization: Font.MixedCase
            objectName: "downloadUpdateButton"
            text: "TẢI NGAY"
            flat: true
            Accessible.name: text
            onClicked: {
                notice.close();
                notice.model.downloadUpdate();
            }
        }
    }

    onAboutToShow: notice.screens.popupOpened(notice)
    onClosed: notice.screens.popupClosed(notice)
}
