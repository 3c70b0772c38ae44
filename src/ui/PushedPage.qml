import QtQuick
import QtQuick.Controls

// A page pushed above the home screen: a back arrow in its title bar, and a swipe from the
// left edge returns to the page under it as well.
Page {
    id: pushed

    header: ToolBar {
        Row {
            anchors.verticalCenter: parent.verticalCenter

            ToolButton {
                objectName: "backButton"
                text: "‹"
                font.pixelSize: 28
                Accessible.name: "Quay lại"
                onClicked: pushed.StackView.view.pop()
            }

            Label {
                anchors.verticalCenter: parent.verticalCenter
                text: pushed.title
                font.pixelSize: 20
                font.weight: Font.Medium
                elide: Label.ElideRight
                Accessible.name: text
            }
        }
    }

    // The strip along the left edge that starts a back swipe.
    Item {
        parent: pushed
        z: 1
        width: 20
        height: pushed.height

        DragHandler {
            id: edgeSwipe
            target: null
            xAxis.enabled: true
            yAxis.enabled: false
            onActiveChanged: {
                if (!active && centroid.scenePosition.x - centroid.scenePressPosition.x
                        > pushed.width / 3)
                    pushed.StackView.view.pop();
            }
        }
    }
}
