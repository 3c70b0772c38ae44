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
    minimumWidth: 320
    minimumHeight: 480
    visible: true

    Material.theme: Material.Dark
    Material.primary: Material.Indigo
    Material.accent: Material.Indigo
    // Pixel sizes: text keeps its scale whatever the desktop's text-size setting.
    font.pixelSize: 14

    StackView {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        Component.onCompleted: screenHelpers.showFirstHomePage()

        // Pages come in from the right edge and leave the same way; replacing the home screen
        // keeps the style's own transition.
        pushEnter: Transition {
            XAnimator {
                from: stack.width
                to: 0
                duration: 250
                easing.type: Easing.OutCubic
            }
        }
        pushExit: Transition {
            XAnimator {
                from: 0
                to: -stack.width / 3
                duration: 250
                easing.type: Easing.OutCubic
            }
        }
        popEnter: Transition {
            XAnimator {
                from: -stack.width / 3
                to: 0
                duration: 250
                easing.type: Easing.OutCubic
            }
        }
        popExit: Transition {
            XAnimator {
                from: 0
                to: stack.width
                duration: 250
                easing.type: Easing.OutCubic
            }
        }
    }

    ScreenHelpers {
        id: screenHelpers
        objectName: "screenHelpers"
        stack: stack
        app: window.app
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
