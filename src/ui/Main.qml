pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tallyvane

ApplicationWindow {
    id: window

    // Everything the screens work with; handed in by the application.
    required property AppContext app

    title: "Tallyvane"
    // Where and how large it was closed; the desktop places it when that is off every screen.
    width: preferences.openingWidth
    height: preferences.openingHeight
    minimumWidth: 320
    minimumHeight: 480
    visible: true

    Material.theme: preferences.dark ? Material.Dark : Material.Light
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

    Component.onCompleted: {
        if (preferences.placesWindow) {
            x = preferences.openingX;
            y = preferences.openingY;
        }
        if (window.app.sessionResetNotice !== "")
            (resetNotice.createObject(window.contentItem) as Dialog).open();
    }
    onClosing: preferences.keepGeometry(x, y, width, height,
                                        visibility === Window.Maximized
                                        || visibility === Window.FullScreen)

    WindowPreferences {
        id: preferences
        objectName: "windowPreferences"
        app: window.app
    }

    // Closing the window quits, and keeps its place on the way.
    Shortcut {
        objectName: "quitShortcut"
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: window.close()
    }

    footer: ToolBar {
        Material.background: Material.color(Material.Grey,
                                            preferences.dark ? Material.Shade900
                                                             : Material.Shade200)
        Material.elevation: 0

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 8

            Label {
                text: "Giao diện"
                Accessible.name: text
            }
            ChoiceBox {
                id: themeBox
                objectName: "themeBox"
                flat: true
                // In the order of WindowPreferences.Theme.
                model: ["Hệ thống", "Sáng", "Tối"]
                currentIndex: preferences.themeChoice
                Accessible.name: "Giao diện"
                onActivated: index => preferences.chooseTheme(index)
            }
            Item {
                Layout.fillWidth: true
            }
        }
    }

    ScreenHelpers {
        id: screenHelpers
        objectName: "screenHelpers"
        stack: stack
        app: window.app
    }

    // Said once, at start, when the stored data could not be used or cannot be written; made
    // only then. Not by a Loader: this Qt's Loader refuses a component bound to this file's scope,
    // and the notice would never be seen.
    Component {
        id: resetNotice

        Dialog {
            objectName: "sessionResetNotice"
            anchors.centerIn: parent
            modal: true
            title: "Thông báo"
            standardButtons: Dialog.Ok

            Label {
                objectName: "sessionResetText"
                width: Math.min(window.width - 80, 420)
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                text: window.app.sessionResetNotice
                Accessible.name: text
            }
        }
    }
}
