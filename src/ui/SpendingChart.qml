pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QtQuick.Shapes
import Tallyvane

// The period's cumulative spending, stacked by service, against the cap. Every figure and point
// comes from the chart's model; this only draws them at the size it is given.
ColumnLayout {
    id: root

    required property SpendingChartModel chart

    // One colour per service, told apart by the legend's names too.
    function colourOf(service: string): color {
        return service === "T" ? Material.color(Material.Blue)
             : service === "P" ? Material.color(Material.DeepOrange)
             : Material.color(Material.Green)
    }

    spacing: 4
    Accessible.role: Accessible.Chart
    Accessible.name: chart.description

    Item {
        id: plot

        objectName: "spendingPlot"
        Layout.fillWidth: true
        Layout.preferredHeight: 160
        clip: true

        // The same chart may be shown in more than one place, one at a time: only the view on
        // screen gives it its size.
        function giveSize() {
            if (root.visible) {
                root.chart.plotWidth = plot.width;
                root.chart.plotHeight = plot.height;
            }
        }

        onWidthChanged: giveSize()
        onHeightChanged: giveSize()
        Component.onCompleted: giveSize()

        Connections {
            target: root

            function onVisibleChanged() {
                plot.giveSize();
            }
        }

        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.color: Material.foreground
            border.width: 1
            opacity: 0.3
        }

        Repeater {
            model: root.chart.bands

            delegate: Shape {
                id: band

                required property string service
                required property var area
                required property var line

                anchors.fill: parent
                // Thousands of steps are laid out off the user-interface thread.
                asynchronous: true

                ShapePath {
                    strokeWidth: -1
                    fillColor: {
                        const c = root.colourOf(band.service);
                        return Qt.rgba(c.r, c.g, c.b, 0.45);
                    }
                    PathPolyline {
                        path: band.area
                    }
                }
                ShapePath {
                    strokeWidth: 2
                    strokeColor: root.colourOf(band.service)
                    fillColor: "transparent"
                    PathPolyline {
                        path: band.line
                    }
                }
            }
        }

        // The cap: dashed, so it is not told by its colour alone.
        Shape {
            objectName: "capLine"
            anchors.fill: parent

            ShapePath {
                strokeWidth: 2
                strokeColor: ReadableColours.error(Material.theme === Material.Dark)
                strokeStyle: ShapePath.DashLine
                dashPattern: [4, 3]
                fillColor: "transparent"
                startX: 0
                startY: root.chart.capY
                PathLine {
                    x: plot.width
                    y: root.chart.capY
                }
            }
        }
        Label {
            x: 4
            y: Math.max(0, root.chart.capY - height - 2)
            text: root.chart.capLabel
            font.pixelSize: 11
            color: ReadableColours.error(Material.theme === Material.Dark)
        }

        // Where the stack heads by the month's end at the pace so far.
        Shape {
            objectName: "projectionLine"
            anchors.fill: parent
            visible: root.chart.showsProjection

            ShapePath {
                strokeWidth: 2
                strokeColor: Material.foreground
                strokeStyle: ShapePath.DashLine
                dashPattern: [2, 3]
                fillColor: "transparent"
                PathPolyline {
                    path: root.chart.projectionPath
                }
            }
        }
        Label {
            objectName: "projectionLabel"
            visible: root.chart.showsProjection
            x: Math.max(2, plot.width - width - 2)
            y: 2
            text: root.chart.projectionLabel
            font.pixelSize: 11
        }

        Rectangle {
            objectName: "todayLine"
            visible: root.chart.todayShown
            x: Math.round(root.chart.todayX)
            width: 1
            height: parent.height
            color: Material.foreground
        }
        Label {
            visible: root.chart.todayShown
            x: Math.min(plot.width - width - 2, root.chart.todayX + 3)
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 2
            text: root.chart.todayLabel
            font.pixelSize: 11
        }
    }

    RowLayout {
        Layout.fillWidth: true

        Label {
            text: root.chart.startLabel
            font.pixelSize: 11
            opacity: 0.8
        }
        Item {
            Layout.fillWidth: true
        }
        Label {
            text: root.chart.endLabel
            font.pixelSize: 11
            opacity: 0.8
        }
    }

    Flow {
        Layout.fillWidth: true
        spacing: 12

        Repeater {
            model: root.chart.legend

            delegate: Row {
                id: legendItem

                required property var modelData

                spacing: 4

                Rectangle {
                    width: 12
                    height: 12
                    anchors.verticalCenter: parent.verticalCenter
                    color: root.colourOf(legendItem.modelData.service)
                }
                Label {
                    text: legendItem.modelData.name + ": " + legendItem.modelData.amount
                    font.pixelSize: 12
                }
            }
        }
    }
}
