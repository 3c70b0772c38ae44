import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tallyvane

ApplicationWindow {
    id: window

    // Everything the screens work with; handed in by the application.
    required property AppContext app

    title: "Tallyvane"
    width: 420
    height: 760
    visible: true

    Material.theme: Material.Dark
    Material.primary: Material.Indigo
    Material.accent: Material.Indigo
    // Pixel sizes: text keeps its scale whatever the desktop's text-size setting.
    font.pixelSize: 14

    StackView {
        anchors.fill: parent
        initialItem: HomePage {
            app: window.app
        }
    }

    // Said once, at start, when the stored data could not be used.
    Dialog {
        id: resetNotice
        objectName: "sessionResetNotice"
        anchors.centerIn: parent
        modal: true
        title: "Thông báo"
        standardButtons: Dialog.Ok

        Label {
            width: Math.min(window.width - 80, 420)
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            text: window.app.sessionResetNotice
            Accessible.name: text
        }

        Component.onCompleted: if (window.app.sessionResetNotice !== "") open()
    }
}
