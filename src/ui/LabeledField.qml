import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A single-line field under its own label. The label is a separate text so that a screen reader
// finds it also beside a masked field; the field carries the label as its description too, which
// a masked field keeps when it drops its name.
ColumnLayout {
    id: labeled

    required property string label
    property bool isPassword: false
    property alias field: input
    property alias text: input.text
    property int keyboardHints: Qt.ImhNone
    // What is wrong with the text, shown apart: a screen reader hears it with the field.
    property string problem: ""

    signal textEdited
    // Enter or Return in the field.
    signal accepted
    // Enter or Return, or the field left.
    signal editingFinished

    spacing: 4

    Label {
        Layout.fillWidth: true
        text: labeled.label
        wrapMode: Text.Wrap
        opacity: 0.8
        Accessible.name: text
    }

    TextField {
        id: input
        Layout.fillWidth: true
        echoMode: labeled.isPassword ? TextInput.Password : TextInput.Normal
        passwordCharacter: "•"
        // Predictive text and automatic replacements would alter a secret while it is typed.
        inputMethodHints: labeled.keyboardHints | (labeled.isPassword ? (Qt.ImhSensitiveData
                                                                        | Qt.ImhNoPredictiveText
                                                                        | Qt.ImhNoAutoUppercase)
                                                                    : Qt.ImhNone)
        Accessible.name: labeled.label
        Accessible.description: labeled.problem !== "" ? labeled.label + ": " + labeled.problem
                                                       : labeled.label
        onTextEdited: labeled.textEdited()
        onAccepted: labeled.accepted()
        onEditingFinished: labeled.editingFinished()

        // The style's underline alone is faint in the dark theme.
        FocusRing {
            shown: input.activeFocus
        }
    }
}
