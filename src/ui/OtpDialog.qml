import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tallyvane

// Asks for the one-time code the service sent by SMS. Only its own buttons and Escape close it.
Dialog {
    id: dialog

    required property ScreenHelpers screens
    required property HomePageModel model

    objectName: "otpDialog"
    anchors.centerIn: Overlay.overlay
    width: Math.min(Overlay.overlay ? Overlay.overlay.width - 48 : 360, 400)
    modal: true
    closePolicy: Popup.NoAutoClose
    // Takes the keyboard when it opens, for the code field in it.
    focus: true
    title: "Nhập OTP đã gởi về SDT"

    // A heading to a screen reader: this Qt keeps a label's own role whatever it is given, so
    // the role sits on a plain item round the label.
    header: Item {
        implicitWidth: titleLabel.implicitWidth
        implicitHeight: titleLabel.implicitHeight
        Accessible.role: Accessible.Heading
        Accessible.name: titleLabel.text

        Label {
            id: titleLabel
            objectName: "otpDialogTitle"
            anchors.fill: parent
            text: dialog.title
            padding: 24
            bottomPadding: 0
            wrapMode: Text.Wrap
            font.bold: true
            font.pixelSize: 18
            Accessible.ignored: true
        }
    }

    // Opens with an empty field that has the keyboard.
    function openEmpty() {
        codeField.clear();
        codeField.focus = true;
        dialog.open();
    }

    ColumnLayout {
        width: parent.width
        spacing: 8

        TextField {
            id: codeField
            objectName: "otpField"
            Layout.fillWidth: true
            inputMethodHints: Qt.ImhDigitsOnly
            EnterKey.type: Qt.EnterKeyGo
            Accessible.name: dialog.title
            onAccepted: dialog.model.verifyOtp(codeField.text)
            // Escape is "Hủy", from the field and from the buttons.
            Keys.onEscapePressed: dialog.cancelCode()

            FocusRing {
                shown: codeField.activeFocus
            }
        }

        // Why the last code was not taken, said as it shows.
        Notice {
            objectName: "otpError"
            Layout.fillWidth: true
            text: dialog.model.otpError
            color: ReadableColours.error(Material.theme === Material.Dark)
        }

        PushButton {
            objectName: "otpResendButton"
            flat: true
            text: "Gửi lại mã"
            onClicked: dialog.model.resendOtp()
            Keys.onEscapePressed: dialog.cancelCode()
        }
    }

    footer: DialogButtonBox {
        Keys.onEscapePressed: dialog.cancelCode()

        PushButton {
            objectName: "otpCancelButton"
            text: "Hủy"
            flat: true
            onClicked: dialog.cancelCode()
        }
        PushButton {
            objectName: "otpVerifyButton"
            text: "Xác thực OTP"
            flat: true
            onClicked: dialog.model.verifyOtp(codeField.text)
        }
    }

    // "Hủy": the field gives up the keyboard with the dialog.
    function cancelCode() {
        codeField.focus = false;
        dialog.model.cancelOtp();
    }

    onAboutToShow: dialog.screens.popupOpened(dialog)
    onClosed: dialog.screens.popupClosed(dialog)
}
