import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tallyvane

// The home screen: its title bar, and as its body the start-up indicator, the login panel or
// the allowance panel, as its model says.
Page {
    id: page

    required property AppContext app
    required property ScreenHelpers screens

    // The home screen's state, with the coordinator that lives and goes with the page.
    readonly property HomePageModel model: HomePageModel {
        app: page.app
    }
    readonly property CheckRun checkRun: model.checkRun

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            spacing: 0

            ToolButton {
                id: changeLogLink
                objectName: "changeLogLink"
                text: "Change log"
                Accessible.name: text
                contentItem: Label {
                    text: changeLogLink.text
                    font.underline: true
                    color: Material.color(Material.LightBlue)
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: page.screens.showSimpleDialog(page.model.changeLog, "Changelog")
            }

            Label {
                objectName: "versionTitle"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: "v" + page.model.version
                font.pixelSize: 20
                font.weight: Font.Medium
                elide: Label.ElideRight
                Accessible.name: text
            }

            // Keeps the title centred while the log-out button is hidden.
            Item {
                implicitWidth: changeLogLink.implicitWidth - (logoutButton.visible
                                                                 ? logoutButton.implicitWidth : 0)
            }

            ToolButton {
                id: logoutButton
                objectName: "logoutButton"
                visible: page.model.signedIn
                Accessible.name: "Đăng xuất"
                ToolTip.visible: hovered
                ToolTip.text: Accessible.name
                contentItem: LogoutIcon {}
                onClicked: page.model.logout()
            }
        }
    }

    BusyIndicator {
        objectName: "startUpIndicator"
        anchors.centerIn: parent
        visible: page.model.isLoading
        running: visible
        Accessible.name: "Đang tải"
    }

    ScrollView {
        id: scroller
        anchors.fill: parent
        visible: !page.model.isLoading
        contentWidth: availableWidth

        // A readable column in the middle of a wide window.
        ColumnLayout {
            x: (scroller.availableWidth - width) / 2
            width: Math.min(scroller.availableWidth - 32, 480)
            spacing: 0

            Item {
                implicitHeight: 16
            }

            LoginPanel {
                objectName: "loginPanel"
                Layout.fillWidth: true
                visible: page.model.showsLoginPanel
                model: page.model
            }

            Label {
                objectName: "unreachableNotice"
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                visible: page.model.showsAllowancePanel && page.model.unreachableNotice !== ""
                wrapMode: Text.Wrap
                color: Material.color(Material.Amber)
                text: page.model.unreachableNotice
                Accessible.name: text
            }

            AllowancePanel {
                objectName: "allowancePanel"
                Layout.fillWidth: true
                visible: page.model.showsAllowancePanel
                home: page.model
                screens: page.screens
            }

            Item {
                implicitHeight: 16
            }
        }
    }

    OtpDialog {
        id: otpDialog
        screens: page.screens
        model: page.model
    }

    UpdateNotice {
        id: updateNotice
        screens: page.screens
        model: page.model.updateNotice
    }

    Connections {
        target: page.model.updateNotice

        function onShowsUpdateNoticeChanged() {
            if (page.model.updateNotice.showsUpdateNotice)
                updateNotice.open();
        }
    }

    Connections {
        target: page.model

        function onShowLoading() {
            if (page.checkRun.busy)
                page.screens.showRunLoading(page.checkRun);
            else
                page.screens.showLoading();
        }
        function onHideLoading() {
            page.screens.hideLoading();
        }
        function onCloseAllPopups() {
            page.screens.closeAllPopups();
        }
        function onSimpleDialogRequested(message: string, title: string) {
            page.screens.showSimpleDialog(message, title);
        }
        function onOtpRequested() {
            otpDialog.openEmpty();
        }
        function onNewHomePageRequested() {
            page.screens.replaceHomePage();
        }
    }
}
