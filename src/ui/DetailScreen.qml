pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tallyvane

// The orders of one service, one card per order in the order given, with the service's total in
// the title bar: the counted ones under "Tính", the ones seen and not counted, each with its
// reason, under "Không tính". Every line comes written from the model, icons included, so a card is a
// frame and three texts: a long list opens and scrolls without laying out rows of rows.
PushedPage {
    id: detail

    required property DetailListModel model

    objectName: "detailScreen"
    title: model.title
    titleRoom: detailTotal.width + 24

    // At the right end of the title bar, beside the back arrow and the title.
    Label {
        id: detailTotal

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

    TabBar {
        id: lists

        objectName: "detailLists"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        currentIndex: detail.model.showsExcluded ? 1 : 0
        Accessible.name: "Danh sách đơn"

        TabButton {
            objectName: "countedTab"
            text: detail.model.countedTabText
            font.capitalization: Font.MixedCase
            Accessible.name: text
            onClicked: detail.model.showsExcluded = false
        }
        TabButton {
            objectName: "excludedTab"
            text: detail.model.excludedTabText
            font.capitalization: Font.MixedCase
            Accessible.name: text
            onClicked: detail.model.showsExcluded = true
        }
    }

    ListView {
        id: cards

        // Set by End until the view is moved otherwise: the heights of cards not made yet are
        // guessed, so the end moves once the last cards are made and laid out, and the view
        // follows it there.
        property bool holdsEnd: false

        objectName: "detailList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: lists.bottom
        anchors.bottom: parent.bottom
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
            cards.holdsEnd = false;
            const top = cards.originY;
            const bottom = Math.max(top, cards.originY + cards.contentHeight - cards.height);
            cards.contentY = Math.min(bottom, Math.max(top, cards.contentY + step));
        }

        function toEnd() {
            cards.holdsEnd = true;
            cards.followEnd();
        }

        // The last card made, then the view at the very end of what is laid out: this Qt's
        // positioning can stop short of the end once the last cards take their real heights.
        function followEnd() {
            cards.positionViewAtEnd();
            cards.contentY = Math.max(cards.originY,
                                      cards.originY + cards.contentHeight - cards.height);
        }

        onContentHeightChanged: if (cards.holdsEnd) cards.followEnd()
        onOriginYChanged: if (cards.holdsEnd) cards.followEnd()
        onHeightChanged: if (cards.holdsEnd) cards.followEnd()
        onMovementStarted: cards.holdsEnd = false

        Keys.onUpPressed: cards.scrollBy(-48)
        Keys.onDownPressed: cards.scrollBy(48)
        Keys.onPressed: event => {
            if (event.key === Qt.Key_PageUp) {
                cards.scrollBy(-cards.height * 0.9);
            } else if (event.key === Qt.Key_PageDown) {
                cards.scrollBy(cards.height * 0.9);
            } else if (event.key === Qt.Key_Home) {
                cards.holdsEnd = false;
                cards.positionViewAtBeginning();
            } else if (event.key === Qt.Key_End) {
                cards.toEnd();
            } else {
                return;
            }
            event.accepted = true;
        }

        // Drawn as the style draws a frame, with its padding; read as one item, in words.
        delegate: Rectangle {
            id: card

            required property int index
            required property string timeLine
            required property string engagementText
            required property string bodyLines
            required property string accessibleText

            readonly property real padding: 12
            readonly property real verticalPadding: card.Material.frameVerticalPadding

            objectName: "detailCard"
            // A readable column in the middle of a wide window; the list itself stays as wide
            // as the window, so the wheel scrolls it anywhere.
            x: Math.max(0, (ListView.view.width - width) / 2)
            width: Math.min(ListView.view.width, 720)
            height: body.y + body.height + card.verticalPadding
            radius: 2
            color: "transparent"
            border.color: card.Material.frameColor
            Accessible.role: Accessible.ListItem
            Accessible.name: card.accessibleText

            // The time takes what the identifier leaves of the first line, and wraps.
            Label {
                id: time
                x: card.padding
                y: card.verticalPadding
                width: card.width - 2 * card.padding - engagement.width - 8
                wrapMode: Text.Wrap
                text: card.timeLine
                Accessible.ignored: true
            }
            Label {
                id: engagement
                x: card.width - card.padding - width
                y: card.verticalPadding
                text: card.engagementText
                Accessible.ignored: true
            }
            Label {
                id: body
                x: card.padding
                y: card.verticalPadding + Math.max(time.height, engagement.height) + 4
                width: card.width - 2 * card.padding
                wrapMode: Text.Wrap
                // The rows of the card, as far apart as before they were one text.
                lineHeight: 1.2
                text: card.bodyLines
                Accessible.ignored: true
            }
        }

        ScrollBar.vertical: ScrollBar {}
    }
}
