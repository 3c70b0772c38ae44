pragma ComponentBehavior: Bound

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
        // Light words on the indigo bar in both themes (the light theme's dark ones reach 3:1).
        Material.foreground: "white"
        RowLayout {
            anchors.fill: parent
            spacing: 0

            BarButton {
                id: changeLogLink
                objectName: "changeLogLink"
                text: "Change log"
                Accessible.name: text
                contentItem: Label {
                    text: changeLogLink.text
                    font.underline: true
                    color: Material.foreground
                    verticalAlignment: Text.AlignVCenter
                }
                onClicked: page.screens.showSimpleDialog(page.model.changeLog, "Changelog")
            }

            // The page's title, a heading to a screen reader: this Qt keeps a label's own role
            // whatever it is given, so the role sits on a plain item round the label.
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                implicitWidth: versionTitle.implicitWidth
                implicitHeight: versionTitle.implicitHeight
                Accessible.role: Accessible.Heading
                Accessible.name: versionTitle.text

                Label {
                    id: versionTitle
                    objectName: "versionTitle"
                    anchors.fill: parent
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: "v" + page.model.version
                    font.pixelSize: 20
                    font.weight: Font.Medium
                    elide: Label.ElideRight
                    Accessible.ignored: true
                }
            }

            // Keeps the title centred while the log-out button is hidden.
            Item {
                implicitWidth: changeLogLink.implicitWidth - (logoutButton.visible
                                                                 ? logoutButton.implicitWidth : 0)
            }

            BarButton {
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

    // As the keyboard walks down the long panel, the item that has it scrolls into view.
    function revealFocus() {
        const flick = scroller.contentItem as Flickable;
        const focused = page.Window.activeFocusItem;
        if (!flick || !focused)
            return;
        let up = focused.parent;
        while (up && up !== flick)
            up = up.parent;
        if (!up)
            return;
        const margin = 16;
        const top = focused.mapToItem(flick.contentItem, 0, 0).y;
        const bottom = top + focused.height;
        if (top - margin < flick.contentY)
            flick.contentY = Math.max(0, top - margin);
        else if (bottom + margin > flick.contentY + flick.height)
            flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height,
                                                  bottom + margin - flick.height));
    }

    Window.onActiveFocusItemChanged: page.revealFocus()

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

        // A readable column in the middle of the window; where there is room for two, the
        // allowance panel puts its result beside its choices.
        ColumnLayout {
            id: body

            readonly property bool wide: page.model.showsAllowancePanel
                                         && scroller.availableWidth >= 1360

            x: (scroller.availableWidth - width) / 2
            width: Math.min(scroller.availableWidth - 32, wide ? 1120 : 480)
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

            Notice {
                objectName: "saveFailure"
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                color: ReadableColours.error(Material.theme === Material.Dark)
                text: page.model.saveFailure
            }

            Notice {
                objectName: "unreachableNotice"
                Layout.fillWidth: true
                Layout.bottomMargin: 12
                visible: page.model.showsAllowancePanel && page.model.unreachableNotice !== ""
                color: ReadableColours.warning(Material.theme === Material.Dark)
                text: page.model.unreachableNotice
            }

            AllowancePanel {
                id: allowancePanel
                objectName: "allowancePanel"
                Layout.fillWidth: true
                wide: body.wide
                givenWidth: body.width
                visible: page.model.showsAllowancePanel
                home: page.model
                screens: page.screens
            }

            Item {
                implicitHeight: 16
            }
        }
    }

    // The code dialog and the update notice are made the first time they are needed, and kept.
    // Not by a Loader: this Qt's Loader refuses a component bound to this file's scope.
    property OtpDialog _otpDialog: null
    property UpdateNotice _updateNotice: null

    Component {
        id: otpDialog

        OtpDialog {
            screens: page.screens
            model: page.model
        }
    }

    Component {
        id: updateNotice

        UpdateNotice {
            screens: page.screens
            model: page.model.updateNotice
        }
    }

    Connections {
        target: page.model.updateNotice

        function onShowsUpdateNoticeChanged() {
            if (!page.model.updateNotice.showsUpdateNotice)
                return;
            if (!page._updateNotice)
                page._updateNotice = updateNotice.createObject(page) as UpdateNotice;
            page._updateNotice.open();
        }
    }

    Timer {
        id: greetingFocus
        interval: 0
        onTriggered: allowancePanel.focusGreeting()
    }

    Connections {
        target: page.model

        // After sign-in the keyboard leaves the hidden login fields for the panel's greeting,
        // once the panel shows.
        function onSignedInChanged() {
            if (page.model.signedIn)
                greetingFocus.restart();
        }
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
            if (!page._otpDialog)
                page._otpDialog = otpDialog.createObject(page) as OtpDialog;
            page._otpDialog.openEmpty();
        }
        function onNewHomePageRequested() {
            page.screens.replaceHomePage();
        }
    }
}
