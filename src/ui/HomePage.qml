import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Tallyvane

// Placeholder until the home screen with its panels arrives: its model already restores the
// stored session and checks the stored token.
Page {
    id: page

    required property AppContext app

    // The home screen's state, with the coordinator that lives and goes with the page.
    readonly property HomePageModel model: HomePageModel {
        app: page.app
    }
    readonly property MainBloc bloc: model.bloc

    header: ToolBar {
        Label {
            objectName: "versionTitle"
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 16
            text: "v" + page.model.version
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
