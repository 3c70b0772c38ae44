import QtQuick
import QtQuick.Controls
import QtQuick.Templates as T
import Tallyvane

// Navigation and modal feedback on the window's one stack. Pages live on `stack`; dialogs and the
// loading overlay float above its top page and are closed together, never a page.
QtObject {
    id: helpers

    required property T.StackView stack
    // What every home screen is made with.
    required property AppContext app

    // Popups open above the top page, oldest first. Each popup of the program reports itself
    // here as it starts to open (a close during its opening animation must reach it too) and
    // once it has closed.
    property var _openPopups: []
    // The home screen is what the user sees: no page pushed above it, no popup open.
    readonly property bool homeOnTop: helpers.stack.depth <= 1 && helpers._openPopups.length === 0

    // By address, not by type: these pages and popups refer back to the helpers. Each is read
    // the first time it is needed, so the first frame waits for the home page only.
    property var _components: ({})

    function _component(file: string): Component {
        if (!helpers._components[file])
            helpers._components[file] = Qt.createComponent(file);
        return helpers._components[file];
    }

    function popupOpened(popup: Popup) {
        if (helpers._openPopups.indexOf(popup) < 0)
            helpers._openPopups = helpers._openPopups.concat([popup]);
    }

    function popupClosed(popup: Popup) {
        helpers._openPopups = helpers._openPopups.filter(open => open !== popup);
    }

    function pushScreen(screen: Component, properties: var) {
        helpers.stack.push(screen, properties);
    }

    function showLoading() {
        helpers.showRunLoading(null);
    }

    // Over a check run: the overlay can stop it.
    function showRunLoading(run: CheckRun) {
        helpers._component("LoadingOverlay.qml").createObject(helpers.stack, {
            screens: helpers,
            run: run
        });
    }

    function hideLoading() {
        helpers.closeAllPopups();
    }

    function closeAllPopups() {
        // Newest first, as they are stacked; closing one takes it out of the list.
        const open = helpers._openPopups.slice().reverse();
        for (const popup of open)
            popup.close();
        helpers._openPopups = [];
    }

    // Message first, then the title; an empty title leaves out the heading.
    function showSimpleDialog(message, title) {
        helpers._component("SimpleDialog.qml").createObject(helpers.stack, {
            screens: helpers,
            message: message,
            title: title
        });
    }

    // The window's first page.
    function showFirstHomePage() {
        helpers.stack.push(helpers._component("HomePage.qml"), {
            app: helpers.app,
            screens: helpers
        }, T.StackView.Immediate);
    }

    // Log-out: the whole stack gives way to a new home screen with its own coordinator.
    function replaceHomePage() {
        helpers.closeAllPopups();
        helpers.stack.replace(null, helpers._component("HomePage.qml"), {
            app: helpers.app,
            screens: helpers
        });
    }
}
