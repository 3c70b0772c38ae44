import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tallyvane

// Sign-in by phone number and PIN (then a one-time code when the service asks) or by a pasted
// access token. The page's model decides everything; this only shows its state.
ColumnLayout {
    id: panel

    required property HomePageModel model

    spacing: 12

    // The keyboard starts in the first field still to fill: in the shown mode, once the panel
    // shows and at every change of mode.
    function focusFirstEmpty() {
        if (!panel.model.isLoginByPhone)
            tokenField.field.forceActiveFocus();
        else if (phoneField.text === "" || pinField.text !== "")
            phoneField.field.forceActiveFocus();
        else
            pinField.field.forceActiveFocus();
    }

    // Once the fields of the new state show: a hidden field cannot take the keyboard.
    Timer {
        id: focusLater
        interval: 0
        onTriggered: {
            if (panel.visible)
                panel.focusFirstEmpty();
        }
    }

    onVisibleChanged: focusLater.restart()
    Component.onCompleted: focusLater.restart()

    Connections {
        target: panel.model

        function onIsLoginByPhoneChanged() {
            focusLater.restart();
        }
    }

    // A heading to a screen reader: this Qt keeps a label's own role whatever it is given, so
    // the role sits on a plain item round the label.
    Item {
        implicitWidth: loginHeading.implicitWidth
        implicitHeight: loginHeading.implicitHeight
        Accessible.role: Accessible.Heading
        Accessible.name: loginHeading.text

        Label {
            id: loginHeading
            anchors.fill: parent
            text: "Đăng nhập bằng"
            font.pixelSize: 16
            font.weight: Font.Medium
            Accessible.ignored: true
        }
    }

    RowLayout {
        spacing: 8

        // A screen reader's press or toggle picks the mode as a click does; the mark follows
        // the model, so a refused or repeated choice leaves it as it was.
        RadioButton {
            id: phoneMode
            objectName: "phoneModeButton"
            text: "SDT"
            checked: panel.model.isLoginByPhone
            Accessible.name: text
            Accessible.checkable: true
            Accessible.onPressAction: panel.model.isLoginByPhone = true
            Accessible.onToggleAction: panel.model.isLoginByPhone = true
            onClicked: panel.model.isLoginByPhone = true

            FocusRing {
                shown: phoneMode.visualFocus
            }
        }
        RadioButton {
            id: tokenMode
            objectName: "tokenModeButton"
            text: "Access token"
            checked: !panel.model.isLoginByPhone
            Accessible.name: text
            Accessible.checkable: true
            Accessible.onPressAction: panel.model.isLoginByPhone = false
            Accessible.onToggleAction: panel.model.isLoginByPhone = false
            onClicked: panel.model.isLoginByPhone = false

            FocusRing {
                shown: tokenMode.visualFocus
            }
        }
    }

    LabeledField {
        id: phoneField
        objectName: "phoneField"
        Layout.fillWidth: true
        visible: panel.model.isLoginByPhone
        label: "Số điện thoại"
        keyboardHints: Qt.ImhDialableCharactersOnly
        text: panel.model.phoneText
        onTextEdited: panel.model.phoneText = text
        onAccepted: panel.model.onUserLogin()
    }

    Label {
        objectName: "phoneHint"
        Layout.fillWidth: true
        visible: panel.model.isLoginByPhone && panel.model.phoneHint !== ""
        wrapMode: Text.Wrap
        color: ReadableColours.error(Material.theme === Material.Dark)
        font.pixelSize: 12
        text: panel.model.phoneHint
        Accessible.name: text
    }

    LabeledField {
        id: pinField
        objectName: "pinField"
        Layout.fillWidth: true
        visible: panel.model.isLoginByPhone
        label: "Mã PIN"
        isPassword: true
        keyboardHints: Qt.ImhDialableCharactersOnly
        text: panel.model.pinText
        onTextEdited: panel.model.pinText = text
        onAccepted: panel.model.onUserLogin()
    }

    Label {
        objectName: "loginWarning"
        Layout.fillWidth: true
        visible: panel.model.isLoginByPhone
        wrapMode: Text.Wrap
        color: ReadableColours.warning(Material.theme === Material.Dark)
        text: "CẢNH BÁO: KHÔNG login/logout liên tục sẽ bị spam OTP -> khóa acc tạm thời ráng chịu, 1 ngày nên check 1-2 lần thôi\n\nAN TOÀN NHẤT là login = access token, thiết bị chính cũng không bị đá ra"
        Accessible.name: text
    }

    LabeledField {
        id: tokenField
        objectName: "tokenField"
        Layout.fillWidth: true
        visible: !panel.model.isLoginByPhone
        label: "Paste vô đây, qua xin backend là có"
        isPassword: true
        text: panel.model.tokenText
        onTextEdited: panel.model.tokenText = text
        onAccepted: panel.model.onUserLogin()
    }

    MainButton {
        objectName: "loginButton"
        Layout.fillWidth: true
        text: "Login"
        onClicked: panel.model.onUserLogin()
    }

    Label {
        objectName: "loginError"
        Layout.fillWidth: true
        visible: panel.model.showsErrorMessage
        wrapMode: Text.Wrap
        color: ReadableColours.error(Material.theme === Material.Dark)
        font.pixelSize: 12
        text: panel.model.errorMessage
        Accessible.name: text
    }
}
