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

    Label {
        text: "Đăng nhập bằng"
        font.pixelSize: 16
        font.weight: Font.Medium
        Accessible.name: text
    }

    RowLayout {
        spacing: 8

        RadioButton {
            objectName: "phoneModeButton"
            text: "SDT"
            checked: panel.model.isLoginByPhone
            Accessible.name: text
            onClicked: panel.model.isLoginByPhone = true
        }
        RadioButton {
            objectName: "tokenModeButton"
            text: "Access token"
            checked: !panel.model.isLoginByPhone
            Accessible.name: text
            onClicked: panel.model.isLoginByPhone = false
        }
    }

    LabeledField {
        objectName: "phoneField"
        Layout.fillWidth: true
        visible: panel.model.isLoginByPhone
        label: "Số điện thoại"
        keyboardHints: Qt.ImhDialableCharactersOnly
        text: panel.model.phoneText
        onTextEdited: panel.model.phoneText = text
    }

    Label {
        objectName: "phoneHint"
        Layout.fillWidth: true
        visible: panel.model.isLoginByPhone && panel.model.phoneHint !== ""
        wrapMode: Text.Wrap
        color: Material.color(Material.Red)
        font.pixelSize: 12
        text: panel.model.phoneHint
        Accessible.name: text
    }

    LabeledField {
        objectName: "pinField"
        Layout.fillWidth: true
        visible: panel.model.isLoginByPhone
        label: "Mã PIN"
        isPassword: true
        keyboardHints: Qt.ImhDialableCharactersOnly
        text: panel.model.pinText
        onTextEdited: panel.model.pinText = text
    }

    Label {
        objectName: "loginWarning"
        Layout.fillWidth: true
        visible: panel.model.isLoginByPhone
        wrapMode: Text.Wrap
        color: Material.color(Material.Amber)
        text: "CẢNH BÁO: KHÔNG login/logout liên tục sẽ bị spam OTP -> khóa acc tạm thời ráng chịu, 1 ngày nên check 1-2 lần thôi\n\nAN TOÀN NHẤT là login = access token, thiết bị chính cũng không bị đá ra"
        Accessible.name: text
    }

    LabeledField {
        objectName: "tokenField"
        Layout.fillWidth: true
        visible: !panel.model.isLoginByPhone
        label: "Paste vô đây, qua xin backend là có"
        isPassword: true
        text: panel.model.tokenText
        onTextEdited: panel.model.tokenText = text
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
        color: Material.color(Material.Red)
        font.pixelSize: 12
        text: panel.model.errorMessage
        Accessible.name: text
    }
}
