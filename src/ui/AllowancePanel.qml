pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import Tallyvane

// What a signed-in home screen shows: the month, the cap, the three service rows, "Check" and
// the result block. The panel's model decides everything; this binds to it and forwards clicks.
// In a wide window the choices and "Check" make one column and what a run found the other.
GridLayout {
    id: panel

    required property HomePageModel home
    required property ScreenHelpers screens
    // Two columns side by side instead of one under the other, splitting the width the panel
    // is given (not its own, which follows its columns).
    property bool wide: false
    property real givenWidth: 0

    readonly property AllowancePanelModel model: AllowancePanelModel {
        home: panel.home
    }
    readonly property AllowanceOutlookModel outlook: AllowanceOutlookModel {
        panel: panel.model
    }
    readonly property real columnWidth: wide ? (givenWidth - columnSpacing) / 2 : -1

    columns: wide ? 2 : 1
    columnSpacing: 32
    rowSpacing: 12

    // A heading to a screen reader: this Qt keeps a label's own role whatever it is given, so
    // the role sits on a plain item round the label.
    component Heading: Item {
        id: heading

        property alias text: headingLabel.text
        property alias labelName: headingLabel.objectName
        property alias pixelSize: headingLabel.font.pixelSize

        implicitWidth: headingLabel.implicitWidth
        implicitHeight: headingLabel.implicitHeight
        Accessible.role: Accessible.Heading
        Accessible.name: headingLabel.text

        Label {
            id: headingLabel
            width: heading.width
            wrapMode: Text.Wrap
            font.weight: Font.Medium
            Accessible.ignored: true
        }
    }

    // The end of a run sends the keyboard, and a screen reader with it, to the words the model
    // names, once the overlay over the run has gone.
    property int _landing: AllowancePanelModel.RunLanding.Total

    Timer {
        id: landingFocus
        interval: 0
        onTriggered: {
            switch (panel._landing) {
            case AllowancePanelModel.RunLanding.SessionExpired:
                sessionExpiredLanding.forceActiveFocus(Qt.OtherFocusReason);
                break;
            case AllowancePanelModel.RunLanding.Attempt:
                attemptLanding.forceActiveFocus(Qt.OtherFocusReason);
                break;
            case AllowancePanelModel.RunLanding.Incomplete:
                incompleteLanding.forceActiveFocus(Qt.OtherFocusReason);
                break;
            default:
                totalLanding.forceActiveFocus(Qt.OtherFocusReason);
            }
        }
    }

    Connections {
        target: panel.model

        function onRunEnded(landing: int) {
            panel._landing = landing;
            landingFocus.restart();
        }
    }

    // The keyboard to the panel's greeting: the login fields it came from are hidden now.
    function focusGreeting() {
        welcomeHeading.forceActiveFocus(Qt.OtherFocusReason);
    }

    ColumnLayout {
        objectName: "choiceColumn"
        Layout.fillWidth: true
        Layout.preferredWidth: panel.columnWidth
        Layout.minimumWidth: panel.wide ? panel.columnWidth : 0
        Layout.maximumWidth: panel.wide ? panel.columnWidth : Infinity
        Layout.alignment: Qt.AlignTop
        spacing: 12

        Heading {
            id: welcomeHeading
            objectName: "welcomeHeading"
            Layout.fillWidth: true
            labelName: "welcomeText"
            pixelSize: 20
            text: panel.model.greeting
            // Where the keyboard lands after sign-in, so a screen reader reads the greeting.
            Accessible.focusable: true
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            Label {
                text: "Check cho"
                Accessible.name: text
            }
            ChoiceBox {
                id: monthBox
                objectName: "monthBox"
                Layout.fillWidth: true
                model: panel.home.months
                // From the model's list, not the box's: the box finds nothing before it has its
                // entries, and the first Down then picked the month already chosen.
                currentIndex: panel.home.selectedMonthIndex
                // The choice as the screen holds it, also before the list has its entries.
                displayText: panel.home.selectedMonth
                Accessible.name: "Check cho"
                onActivated: index => panel.model.chooseMonth(panel.home.months[index])
            }
        }

        Label {
            objectName: "periodCaption"
            Layout.fillWidth: true
            text: panel.model.periodCaption
            wrapMode: Text.Wrap
            opacity: 0.8
            Accessible.name: text
        }

        LabeledField {
            objectName: "maxCorpField"
            Layout.fillWidth: true
            label: "Max corp"
            keyboardHints: Qt.ImhFormattedNumbersOnly
            text: panel.home.maxCorpText
            problem: panel.model.capError
            // Stored whole, once typed: a text half typed is no cap.
            onTextEdited: panel.model.reviewMaxCorp(text)
            onEditingFinished: panel.model.editMaxCorp(text)
        }

        Notice {
            objectName: "capError"
            Layout.fillWidth: true
            Layout.topMargin: -8
            text: panel.model.capError
            color: ReadableColours.error(Material.theme === Material.Dark)
        }

        Heading {
            Layout.fillWidth: true
            labelName: "serviceHeading"
            pixelSize: 16
            text: "Chọn dịch vụ"
        }

        Repeater {
            model: panel.model.rows

            delegate: ServiceRow {
                id: serviceRow

                required property ServiceRowModel modelData

                Layout.fillWidth: true
                row: modelData
                allowance: panel.model
                onDetailRequested: panel.screens.pushScreen(detailScreen, {
                                                                model: serviceRow.row.createDetail()
                                                            })
            }
        }

        Label {
            objectName: "checkNote"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            color: ReadableColours.warning(Material.theme === Material.Dark)
            text: "LƯU Ý: NÊN check khi không có trip/đơn hàng nào đang diễn ra"
            Accessible.name: text
        }

        MainButton {
            objectName: "checkButton"
            Layout.fillWidth: true
            text: "Check"
            enabled: panel.model.canCheck
            onClicked: panel.model.check()
        }
        // Ctrl+R and F5 as in a browser, while the panel is the screen on top.
        Shortcut {
            objectName: "checkShortcut"
            sequences: ["Ctrl+R", "F5"]
            enabled: panel.visible && panel.screens.homeOnTop && panel.model.canCheck
            onActivated: panel.model.check()
        }

        Label {
            objectName: "checkHint"
            Layout.fillWidth: true
            Layout.topMargin: -8
            visible: panel.model.checkHint !== ""
            text: panel.model.checkHint
            wrapMode: Text.Wrap
            opacity: 0.8
            Accessible.name: text
        }
    }

    // What a run found, or the result kept from an earlier start. It keeps its column in a wide
    // window while empty, so the choices do not spread over the whole width.
    ColumnLayout {
        objectName: "outcomeColumn"
        Layout.fillWidth: true
        Layout.preferredWidth: panel.columnWidth
        Layout.minimumWidth: panel.wide ? panel.columnWidth : 0
        Layout.maximumWidth: panel.wide ? panel.columnWidth : Infinity
        Layout.alignment: Qt.AlignTop
        visible: panel.wide || panel.model.showsResult || panel.outlook.showsKept
        spacing: 12

        // The result kept from an earlier start, dimmed under its time: until this screen's first
        // run ends, and beside a run that could not count every service.
        ColumnLayout {
            objectName: "keptResult"
            Layout.fillWidth: true
            visible: panel.outlook.showsKept
            spacing: 6
            opacity: 0.6

            Repeater {
                model: panel.outlook.keptLines

                delegate: Label {
                    required property string modelData
                    required property int index

                    objectName: "keptLine" + index
                    Layout.fillWidth: true
                    text: modelData
                    wrapMode: Text.Wrap
                    font.pixelSize: index === 0 ? 14 : 16
                    Accessible.name: text
                }
            }
            Repeater {
                model: panel.outlook.keptDetailLabels

                delegate: PushButton {
                    required property string modelData
                    required property int index

                    objectName: "keptDetailButton" + index
                    flat: true
                    text: modelData
                    onClicked: panel.screens.pushScreen(detailScreen, {
                                                            model: panel.outlook.keptDetail(index)
                                                        })
                }
            }
            SpendingChart {
                objectName: "keptChart"
                Layout.fillWidth: true
                visible: panel.outlook.showsChart
                chart: panel.outlook.chart
            }
        }

        ColumnLayout {
            objectName: "resultBlock"
            Layout.fillWidth: true
            visible: panel.model.showsResult
            spacing: 8

            Label {
                objectName: "staleText"
                Layout.fillWidth: true
                visible: panel.model.isStale
                text: panel.model.staleText
                wrapMode: Text.Wrap
                font.weight: Font.Medium
                color: ReadableColours.warning(Material.theme === Material.Dark)
                Accessible.name: text
            }

            // The figures of the last run; faded once they no longer answer the choice on screen.
            ColumnLayout {
                objectName: "resultFigures"
                Layout.fillWidth: true
                spacing: 8
                opacity: panel.model.isStale ? 0.5 : 1

                Label {
                    objectName: "runTimeText"
                    Layout.fillWidth: true
                    text: panel.model.runTimeText
                    wrapMode: Text.Wrap
                    opacity: 0.8
                    Accessible.name: text
                }
                Label {
                    objectName: "totalText"
                    id: totalLanding
                    // Where a run's end takes the keyboard, so that a screen reader says it.
                    Accessible.focusable: true
                    Layout.fillWidth: true
                    text: panel.model.totalText
                    wrapMode: Text.Wrap
                    // The two figures a run is for: the largest on the panel.
                    font.pixelSize: 24
                    font.weight: Font.Medium
                    // Past 80 % of the cap; the percentage under it says so in words.
                    color: outlookView.outlook.level === "normal" ? Material.foreground
                                                                  : outlookView.levelColour
                    Accessible.name: text
                }
                Label {
                    objectName: "remainingText"
                    Layout.fillWidth: true
                    text: panel.model.remainingText
                    wrapMode: Text.Wrap
                    // The two figures a run is for: the largest on the panel.
                    font.pixelSize: 24
                    font.weight: Font.Medium
                    Accessible.name: text
                }
                Label {
                    objectName: "overCapText"
                    Layout.fillWidth: true
                    visible: panel.model.overCapText !== ""
                    text: panel.model.overCapText
                    wrapMode: Text.Wrap
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    color: ReadableColours.error(Material.theme === Material.Dark)
                    Accessible.name: text
                }
                Label {
                    objectName: "incompleteText"
                    id: incompleteLanding
                    // Where a run's end takes the keyboard, so that a screen reader says it.
                    Accessible.focusable: true
                    Layout.fillWidth: true
                    visible: panel.model.showsIncomplete
                    text: panel.model.incompleteText
                    wrapMode: Text.Wrap
                    color: ReadableColours.error(Material.theme === Material.Dark)
                    Accessible.name: text
                }
                AllowanceOutlook {
                    id: outlookView

                    objectName: "outlook"
                    Layout.fillWidth: true
                    outlook: panel.outlook
                }
            }
            Label {
                objectName: "attemptText"
                id: attemptLanding
                // Where a run's end takes the keyboard, so that a screen reader says it.
                Accessible.focusable: true
                Layout.fillWidth: true
                visible: panel.model.showsAttempt
                text: panel.model.attemptText
                wrapMode: Text.Wrap
                color: ReadableColours.warning(Material.theme === Material.Dark)
                Accessible.name: text
            }
            Label {
                objectName: "sessionExpiredText"
                id: sessionExpiredLanding
                // Where a run's end takes the keyboard, so that a screen reader says it.
                Accessible.focusable: true
                Layout.fillWidth: true
                visible: panel.model.sessionExpired
                text: "Phiên đăng nhập đã hết hạn, hãy đăng nhập lại để check"
                wrapMode: Text.Wrap
                color: ReadableColours.error(Material.theme === Material.Dark)
                Accessible.name: text
            }
            MainButton {
                objectName: "signInAgainButton"
                Layout.fillWidth: true
                visible: panel.model.sessionExpired
                text: "Đăng nhập lại"
                onClicked: panel.model.signInAgain()
            }
            PushButton {
                objectName: "historyButton"
                Layout.fillWidth: true
                flat: true
                text: "Các tháng đã check"
                onClicked: panel.screens.pushScreen(periodHistory, {
                                                        model: panel.model.periodHistory()
                                                    })
            }
            RowLayout {
                Layout.fillWidth: true

                PushButton {
                    objectName: "shareButton"
                    Layout.fillWidth: true
                    text: "Share kết quả"
                    onClicked: panel.model.share()
                }
                PushButton {
                    objectName: "saveReportButton"
                    Layout.fillWidth: true
                    text: "Lưu báo cáo…"
                    onClicked: {
                        if (!panel._reportDialog)
                            panel._reportDialog = reportDialog.createObject(panel) as FileDialog;
                        panel._reportDialog.currentFolder = panel.model.saveFolder();
                        panel._reportDialog.selectedFile = panel.model.suggestedFile("txt");
                        panel._reportDialog.open();
                    }
                }
                PushButton {
                    objectName: "exportCsvButton"
                    Layout.fillWidth: true
                    text: "Xuất CSV"
                    onClicked: {
                        if (!panel._csvDialog)
                            panel._csvDialog = csvDialog.createObject(panel) as FileDialog;
                        panel._csvDialog.currentFolder = panel.model.saveFolder();
                        panel._csvDialog.selectedFile = panel.model.suggestedFile("csv");
                        panel._csvDialog.open();
                    }
                }
            }
            Notice {
                objectName: "shareNotice"
                Layout.fillWidth: true
                text: panel.model.shareNotice
                color: panel.model.shareFailed ? ReadableColours.error(Material.theme === Material.Dark) : Material.foreground
            }
            // The hour goes under the switch where the two do not fit side by side.
            GridLayout {
                Layout.fillWidth: true
                columns: width < 480 ? 1 : 2

                Switch {
                    id: dailySwitch

                    objectName: "dailyCheckSwitch"
                    Layout.fillWidth: true
                    text: "Tự check mỗi ngày lúc"
                    Accessible.name: text
                    // This Qt does not tell a screen reader that a switch is on or off.
                    Accessible.checkable: true
                    Accessible.checked: checked
                    enabled: panel.model.dailyCheckEditable
                    checked: panel.model.dailyCheckOn
                    onToggled: flip(checked)
                    // A screen reader's toggle or press does what a click does.
                    Accessible.onToggleAction: if (enabled) flip(!checked)
                    Accessible.onPressAction: if (enabled) flip(!checked)

                    function flip(on: bool) {
                        panel.model.setDailyCheck(on, dailyHour.value);
                        // The switch shows what is installed, also when installing failed.
                        checked = Qt.binding(() => panel.model.dailyCheckOn);
                    }
                }
                SpinBox {
                    id: dailyHour

                    objectName: "dailyCheckHour"
                    from: 0
                    to: 23
                    value: panel.model.dailyCheckHour
                    enabled: panel.model.dailyCheckEditable
                    textFromValue: (value, locale) => ("0" + value).slice(-2) + ":00"
                    valueFromText: (text, locale) => parseInt(text, 10)
                    Accessible.name: "Giờ check mỗi ngày"
                    onValueModified: {
                        if (dailySwitch.checked)
                            panel.model.setDailyCheck(true, value);
                    }
                }
            }
            Notice {
                objectName: "dailyCheckNotice"
                Layout.fillWidth: true
                text: panel.model.dailyCheckNotice
                color: Material.color(Material.Grey)
            }
            PushButton {
                objectName: "dailyCheckReinstall"
                visible: panel.model.dailyCheckBroken
                enabled: panel.model.dailyCheckEditable
                text: "Cài lại check mỗi ngày"
                onClicked: panel.model.reinstallDailyCheck()
            }
        }
    }

    // The save dialogs are made the first time their button is pressed, and kept. Not by a
    // Loader: this Qt's Loader refuses a component bound to this file's scope.
    property FileDialog _csvDialog: null
    property FileDialog _reportDialog: null

    Component {
        id: csvDialog

        FileDialog {
            objectName: "csvDialog"
            title: "Xuất CSV"
            acceptLabel: "Lưu"
            rejectLabel: "Hủy"
            fileMode: FileDialog.SaveFile
            defaultSuffix: "csv"
            nameFilters: ["CSV (*.csv)"]
            onAccepted: panel.model.exportCsv(selectedFile)
        }
    }

    Component {
        id: reportDialog

        FileDialog {
            objectName: "reportDialog"
            title: "Lưu báo cáo"
            acceptLabel: "Lưu"
            rejectLabel: "Hủy"
            fileMode: FileDialog.SaveFile
            defaultSuffix: "txt"
            nameFilters: ["Văn bản (*.txt)"]
            onAccepted: panel.model.saveReport(selectedFile)
        }
    }

    Component {
        id: periodHistory

        PeriodHistory {}
    }
    Component {
        id: detailScreen

        DetailScreen {}
    }
}
