import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyvane

// Offers the published version. "TẢI NGAY" closes it, and Escape puts it off: a click outside
// does not, as the user is meant to read it.
Dialog {
    id: notice

    required property ScreenHelpers screens
    required property UpdateNoticeModel model

    objectName: "updateNotice"
    anchors.centerIn: Overlay.overlay
    width: Math.min(Overlay.overlay ? Overlay.overlay.width - 48 : 360, 440)
    modal: true
    closePolicy: Popup.CloseOnEscape
    // Takes the keyboard when it opens, so that Escape reaches it.
    focus: true
    title: notice.model.updateNoticeTitle

    // The title goes with the notes in one laid-out column, not in the dialog's header: a
    // header is resized only after the content, so a wrapped title whose height changes then
    // would ask for the dialog's height again while it is being set.
    header: null

    ColumnLayout {
        anchors.fill: parent
        spacing: 16

        // A heading to a screen reader: this Qt keeps a label's own role whatever it is given,
        // so the role sits on a plain item round the label.
        Item {
            Layout.fillWidth: true
            implicitHeight: title.implicitHeight
            Accessible.role: Accessible.Heading
            Accessible.name: title.text

            Label {
                id: title
                objectName: "updateNoticeTitle"
                width: parent.width
                text: notice.title
                wrapMode: Text.Wrap
                font.bold: true
                font.pixelSize: 18
                Accessible.ignored: true
            }
        }

        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(notes.implicitHeight,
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
    }

    footer: DialogButtonBox {
        PushButton {
            objectName: "downloadUpdateButton"
            text: "TẢI NGAY"
            flat: true
            onClicked: {
                notice.close();
                notice.model.downloadUpdate();
            }
        }
    }

    onAboutToShow: notice.screens.popupOpened(notice)
    // Closed otherwise than by "TẢI NGAY" (by Escape): put off until the next start.
    onClosed: {
        notice.screens.popupClosed(notice);
        notice.model.remindLater();
    }
}
