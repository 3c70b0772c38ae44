import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tallyvane

// Placeholder until the home screen with its panels arrives.
Page {
    id: page

    required property AppContext app

    // The home screen's coordinator lives and goes with the page.
    readonly property MainBloc bloc: MainBloc {
        objectName: "mainBloc"
        context: page.app
    }

    Component.onDestruction: bloc.dispose()

    header: ToolBar {
        Label {
            objectName: "versionTitle"
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 16
            text: "v" + Qt.application.version
            font.pixelSize: 20
            font.weight: Font.Medium
        }
    }

    Label {
        anchors.centerIn: parent
        text: "Tallyvane"
        opacity: 0.6
    }
}
