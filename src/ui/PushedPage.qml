import QtQuick
import QtQuick.Controls

// A page pushed above the home screen: a back arrow in its title bar; Escape, Alt+Left, the
// mouse's Back button and a swipe from the left edge return to the page under it as well.
Page {
    id: pushed

    // Width a page keeps for itself at the right end of the title bar; the title wraps, then
    // elides, before it.
    property real titleRoom: 0

    // Only the page on top goes, once.
    function goBack() {
        const view = pushed.StackView.view;
        if (view && view.currentItem === pushed)
            view.pop();
    }

    header: ToolBar {
        Row {
            anchors.verticalCenter: parent.verticalCenter

            BarButton {
                id: backButton
                objectName: "backButton"
                text: "‹"
                font.pixelSize: 28
                Accessible.name: "Quay lại"
                onClicked: pushed.goBack()
            }

            // A heading to a screen reader: this Qt keeps a label's own role whatever it is
            // given, so the role sits on a plain item round the label.
            Item {
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: pageTitle.implicitWidth
                implicitHeight: pageTitle.implicitHeight
                width: Math.max(0, Math.min(implicitWidth,
                                            pushed.width - backButton.width - pushed.titleRoom - 16))
                height: implicitHeight
                Accessible.role: Accessible.Heading
                Accessible.name: pageTitle.text

                Label {
                    id: pageTitle
                    objectName: "pageTitle"
                    anchors.fill: parent
                    text: pushed.title
                    font.pixelSize: 20
                    font.weight: Font.Medium
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Label.ElideRight
                    Accessible.ignored: true
                }
            }
        }
    }

    // The page has the keyboard once on top, unless something in it took it already; the keys
    // that lead back reach it from whatever in it has the keyboard, a dialog above it first.
    StackView.onActivated: {
        if (!pushed.activeFocus)
            pushed.forceActiveFocus();
    }
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back
                || (event.key === Qt.Key_Left && event.modifiers === Qt.AltModifier)) {
            event.accepted = true;
            pushed.goBack();
        }
    }

    // The mouse's Back button anywhere on the page; other buttons pass through to what is under.
    Item {
        parent: pushed
        z: 2
        anchors.fill: parent

        TapHandler {
            acceptedButtons: Qt.BackButton
            onTapped: pushed.goBack()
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
                    pushed.goBack();
            }
        }
    }
}
