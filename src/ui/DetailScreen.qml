pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tallyvane

// The counted orders of one service, one card per order in the order given, with the service's
// total in the title bar. Every line comes written from the model.
PushedPage {
    id: detail

    required property DetailListModel model

    objectName: "detailScreen"
    title: model.title

    // One line of a card: its icon (a glyph of the common fonts, no icon set needed), then the
    // text, which takes the rest of the width and wraps.
    component CardLine: RowLayout {
        id: line

        required property string icon
        required property string text

        Layout.fillWidth: true
        spacing: 8

        Label {
            Layout.alignment: Qt.AlignTop
            text: line.icon
            Accessible.ignored: true
        }
        Label {
            Layout.fillWidth: true
            text: line.text
            wrapMode: Text.Wrap
            Accessible.name: text
        }
    }

    // At the right end of the title bar, beside the back arrow and the title.
    Label {
        objectName: "detailTotal"
        parent: detail.header
        anchors.right: parent ? parent.right : undefined
        anchors.rightMargin: 12
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        text: detail.model.totalText
        font.pixelSize: 16
        Accessible.name: text
    }

    // The list has the keyboard as soon as the page is on top.
    StackView.onActivated: cards.forceActiveFocus()

    ListView {
        id: cards
        objectName: "detailList"
        anchors.fill: parent
        anchors.margins: 8
        spacing: 8
        clip: true
        model: detail.model
        focus: true
        // The cards hold nothing to pick: the arrows and page keys move the view, not a current
        // card.
        keyNavigationEnabled: false
        Accessible.role: Accessible.List
        Accessible.name: detail.title

        // Moves the view by `step` pixels, kept within the cards.
        function scrollBy(step: real) {
            const top = cards.originY;
            const bottom = Math.max(top, cards.originY + cards.contentHeight - cards.height);
            cards.contentY = Math.min(bottom, Math.max(top, cards.contentY + step));
        }

        // The cards' heights are known only once made: the first move makes the last ones, and
        // once they are laid out the view lands on their real end.
        function toEnd() {
            cards.positionViewAtEnd();
            endAgain.restart();
        }

        Timer {
            id: endAgain
            interval: 0
            onTriggered: cards.positionViewAtEnd()
        }

        Keys.onUpPressed: cards.scrollBy(-48)
        Keys.onDownPressed: cards.scrollBy(48)
        Keys.onPressed: event => {
            if (event.key === Qt.Key_PageUp)
                cards.scrollBy(-cards.height * 0.9);
            else if (event.key === Qt.Key_PageDown)
                cards.scrollBy(cards.height * 0.9);
            else if (event.key === Qt.Key_Home)
                cards.positionViewAtBeginning();
            else if (event.key === Qt.Key_End)
                cards.toEnd();
            else
                return;
            event.accepted = true;
        }

        delegate: Frame {
            id: card

            required property string createdText
            required property string engagementText
            required property string fromText
            required property string toText
            required property string dishesText
            required property bool showsDishes
            required property string amountText

            objectName: "detailCard"
            width: ListView.view.width

            ColumnLayout {
                anchors.fill: parent
                spacing: 4

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8

                    CardLine {
                        icon: "◷"
                        text: card.createdText
                    }
                    Label {
                        text: card.engagementText
                        Accessible.name: text
                    }
                }
                CardLine {
                    icon: detail.model.isFood ? "⌂" : "☺"
                    text: card.fromText
                }
                CardLine {
                    icon: "⚑"
                    text: card.toText
                }
                CardLine {
                    visible: card.showsDishes
                    icon: "☰"
                    text: card.dishesText
                }
                CardLine {
                    icon: "₫"
                    text: card.amountText
                }
            }
        }

        ScrollBar.vertical: ScrollBar {}
    }
}
