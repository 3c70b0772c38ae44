import QtQuick
import QtQuick.Controls

ApplicationWindow {
    title: "Tallyvane"
    width: 420
    height: 760
    visible: true
}
