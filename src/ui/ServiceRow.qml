import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tallyvane

// One service on the allowance panel: its tick box, name, status line and "Chi tiết", with a thin
// progress bar under it while its scan runs. The row's model decides what shows; this binds to it.
Frame {
    id: card

    required property ServiceRowModel row
    required property AllowancePanelModel allowance

    // "Chi tiết" was pressed; the panel pushes the detail screen.
    signal detailRequested

    objectName: "serviceRow" + row.service
    padding: 8

    ColumnLayout {
        anchors.fill: parent
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            spacing: 8

            // The tick follows the selection, which the panel's model edits. A click or Space
            // ticks the box itself, so the binding is set again after asking the model; Enter
            // and a screen reader's press or toggle ask the model and leave the box to follow.
            // A box that is not checkable would read as a plain button.
            CheckBox {
                id: tick
                objectName: "tick" + card.row.service
                checked: card.row.ticked
                Accessible.name: card.row.displayName
                // This Qt leaves a check box's checkable state unset for a screen reader.
                Accessible.checkable: true
                Accessible.checked: card.row.ticked
                Accessible.onPressAction: card.allowance.toggleService(card.row.service)
                Accessible.onToggleAction: card.allowance.toggleService(card.row.service)
                Keys.onReturnPressed: card.allowance.toggleService(card.row.service)
                Keys.onEnterPressed: card.allowance.toggleService(card.row.service)
                onClicked: {
                    card.allowance.toggleService(card.row.service);
                    checked = Qt.binding(() => card.row.ticked);
                }

                FocusRing {
                    shown: tick.visualFocus
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2

                Label {
                    objectName: "name" + card.row.service
                    Layout.fillWidth: true
                    text: card.row.displayName
                    font.pixelSize: 16
                    font.weight: Font.Medium
                    elide: Label.ElideRight
                    Accessible.name: text
                }

                Label {
                    objectName: "status" + card.row.service
                    Layout.fillWidth: true
                    visible: card.row.hasStatus
                    text: card.row.statusText
                    wrapMode: Text.Wrap
                    opacity: card.row.isDimmed ? 0.5 : 1
                    color: card.row.isError ? ReadableColours.error(Material.theme === Material.Dark) : Material.foreground
                    Accessible.name: text
                }
            }

            Button {
                id: detailButton
                // The label as written, not in the style's capitals.
                font.capitalization: Font.MixedCase
                objectName: "detailButton" + card.row.service
                visible: card.row.showsDetail
                flat: true
                text: "Chi tiết"
                Material.foreground: Material.color(Material.LightBlue)
                // Three of them on the screen: each says whose orders it opens.
                Accessible.name: text + " " + card.row.displayName
                Accessible.onPressAction: card.detailRequested()
                Keys.onReturnPressed: card.detailRequested()
                Keys.onEnterPressed: card.detailRequested()
                onClicked: card.detailRequested()

                FocusRing {
                    shown: detailButton.visualFocus
                }
            }
        }

        ProgressBar {
            objectName: "progress" + card.row.service
            Layout.fillWidth: true
            visible: card.row.scanning
            value: card.row.progress
            Accessible.name: "Đang tính toán " + card.row.displayName
            // This Qt's progress bars offer no value to a screen reader; the share done is said
            // here instead.
            Accessible.description: Math.round(card.row.progress * 100) + " %"
        }
    }
}
