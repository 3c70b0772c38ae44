import QtQuick
import QtQuick.Controls

// A line that says something has just happened, shown while it has words. A screen reader says it
// as it appears: it reaches the accessibility bus as an alert, which readers speak when one is
// shown. This Qt keeps a label's own role whatever it is given, so the role sits on a plain item
// round the label.
Item {
    id: notice

    property alias text: label.text
    property alias color: label.color
    property alias font: label.font

    visible: label.text !== ""
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    Accessible.role: Accessible.AlertMessage
    Accessible.name: label.text

    Label {
        id: label
        width: notice.width
        wrapMode: Text.Wrap
        Accessible.ignored: true
    }
}
