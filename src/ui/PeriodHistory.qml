pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tallyvane

// The kept periods of the signed-in user, newest first, each with its total, its cap and whether
// it stayed within it (in words, the colour only repeats it).
PushedPage {
    id: history

    required property PeriodHistoryModel model

    objectName: "periodHistory"
    title: "Các tháng đã check"

    Label {
        anchors.centerIn: parent
        visible: history.model.isEmpty
        text: "Chưa có kết quả nào được lưu"
        opacity: 0.8
    }

    // A readable column in the middle of a wide window.
    ListView {
        objectName: "periodList"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.margins: 12
        width: Math.min(parent.width - 24, 640)
        spacing: 8
        clip: true
        model: history.model

        delegate: Frame {
            id: card

            required property string period
            required property string total
            required property string cap
            required property string outcome
            required property bool over

            width: ListView.view.width
            Accessible.name: period + ", " + total + ", " + cap + ", " + outcome

            ColumnLayout {
                anchors.fill: parent
                spacing: 2

                Label {
                    text: card.period
                    font.weight: Font.Medium
                }
                Label {
                    text: card.total
                }
                Label {
                    text: card.cap
                    opacity: 0.8
                }
                Label {
                    Layout.fillWidth: true
                    text: card.outcome
                    wrapMode: Text.Wrap
                    color: card.over ? ReadableColours.error(Material.theme === Material.Dark) : Material.foreground
                }
            }
        }
    }
}
