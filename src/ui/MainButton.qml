import QtQuick
import QtQuick.Controls.Material

// The screen's main action. In the dark theme the style fills a highlighted button with the pale
// accent shade, where its white label is hard to read; the primary colour keeps it legible.
PushButton {
    highlighted: true
    Material.background: Material.primary
}
