pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tallyvane

// Under the total: the share of the cap as a bar and in words, the pace of the month under way
// and the spending chart. The outlook's model decides what shows.
ColumnLayout {
    id: root

    required property AllowanceOutlookModel outlook

    readonly property bool dark: Material.theme === Material.Dark
    readonly property color levelColour: outlook.level === "error" ? ReadableColours.error(dark)
                                       : outlook.level === "warning" ? ReadableColours.warning(dark)
                                       : Material.accent

    spacing: 6

    ProgressBar {
        objectName: "capBar"
        Layout.fillWidth: true
        visible: root.outlook.showsBar
        from: 0
        to: 1
        value: root.outlook.barValue
        Material.accent: root.levelColour
        Accessible.name: root.outlook.percentText !== "" ? root.outlook.percentText
                                                         : "Đã dùng so với hạn mức"
    }
    Label {
        objectName: "percentText"
        Layout.fillWidth: true
        visible: root.outlook.percentText !== ""
        text: root.outlook.percentText
        wrapMode: Text.Wrap
        font.weight: Font.Medium
        color: root.levelColour
        Accessible.name: text
    }

    Repeater {
        model: root.outlook.paceLines

        delegate: Label {
            required property string modelData
            required property int index

            objectName: "paceLine" + index
            Layout.fillWidth: true
            text: modelData
            wrapMode: Text.Wrap
            Accessible.name: text
        }
    }
    Label {
        objectName: "paceNote"
        Layout.fillWidth: true
        visible: root.outlook.paceNote !== ""
        text: root.outlook.paceNote
        wrapMode: Text.Wrap
        opacity: 0.8
        Accessible.name: text
    }

    Label {
        objectName: "keepFailure"
        Layout.fillWidth: true
        visible: root.outlook.keepFailure !== ""
        text: root.outlook.keepFailure
        wrapMode: Text.Wrap
        color: ReadableColours.error(root.dark)
        Accessible.name: text
    }

    SpendingChart {
        objectName: "spendingChart"
        Layout.fillWidth: true
        Layout.topMargin: 4
        visible: root.outlook.showsChart
        chart: root.outlook.chart
    }
}
