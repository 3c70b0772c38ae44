import QtQuick
import QtQuick.Controls
import Tallyvane

// Asks for the one-time code the service sent by SMS. Only its own buttons close it.
Dialog {
    id: dialog

    required property ScreenHelpers screens
    required property HomePageModel model

    objectName: "otpDialog"
    anchors.centerIn: Overlay.overlay
    width: Math.min(Overlay.overlay ? Overlay.overlay.width - 48 : 360, 400)
    modal: true
    closePolicy: Popup.NoAutoClose
    title: "Nhập OTP đã gởi về SDT"

    header: Label {
        objectName: "otpDialogTitle"
        text: dialog.title
        padding: 24
        bottomPadding: 0
        wrapMode: Text.Wrap
        font.bold: true
        font.pixelSize: 18
        Accessible.name: text
    }

    // Opens with an empty field, without taking the keyboard focus to it.
    function openEmpty() {
        codeField.clear();
        dialog.open();
    }

    TextField {
        id: codeField
        objectName: "otpField"
        width: parent.width
        inputMethodHints: Qt.ImhDigitsOnly
        EnterKey.type: Qt.EnterKeyGo
        Accessible.name: dialog.title
        onAccepted: dialog.model.verifyOtp(codeField.text)
    }

    footer: DialogButtonBox {
        Button {
            // The label as written, not in the style's capitals.
            font.capitalization: Font.MixedCase
            objectName: "otpCancelButton"
            text: "Hủy"
            flat: true
            Accessible.name: text
            onClicked: {
                codeField.focus = false;
                dialog.model.cancelOtp();
            }
        }
        Button {
            // The label as written, not in the style's capitals.
            font.capitalization: Font.MixedCase
            objectName: "otpVerifyButton"
            text: "Xác thực OTP"
            flat: true
            Accessible.name: text
            onClicked: dialog.model.verifyOtp(codeField.text)
        }
    }

    onAboutToShow: dialog.screens.popupOpened(dialog)
    onClosed: dialog.screens.popupClosed(dialog)
}
