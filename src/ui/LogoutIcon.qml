import QtQuick

// A door with an arrow leaving it, drawn so that no icon theme is needed.
Canvas {
    id: icon

    property color color: "white"

    implicitWidth: 24
    implicitHeight: 24
    onColorChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        ctx.strokeStyle = icon.color;
        ctx.lineWidth = 2;
        ctx.lineCap = "round";
        ctx.lineJoin = "round";
        const s = Math.min(width, height) / 24;
        ctx.scale(s, s);
        ctx.beginPath();
        ctx.moveTo(10, 4);
        ctx.lineTo(5, 4);
        ctx.lineTo(5, 20);
        ctx.lineTo(10, 20);
        ctx.moveTo(10, 12);
        ctx.lineTo(20, 12);
        ctx.moveTo(16, 8);
        ctx.lineTo(20, 12);
        ctx.lineTo(16, 16);
        ctx.stroke();
    }
}
