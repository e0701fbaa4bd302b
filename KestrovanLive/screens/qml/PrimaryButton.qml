// The gates' call to action: a capsule as wide as it is offered and at least 56 tall, its
// label white on `color`, or on the line colour while it is not enabled (then it does
// nothing on a tap).
import QtQuick
import KestrovanLive

Item {
    id: button

    property string text
    property color color

    signal clicked()

    width: parent ? parent.width : implicitWidth
    implicitWidth: label.implicitWidth + 32
    height: Math.max(56, label.implicitHeight)
    Accessible.role: Accessible.Button
    Accessible.name: button.text

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: button.enabled ? button.color : GatePalette.line
    }
    Text {
        id: label
        anchors.centerIn: parent
        width: Math.min(implicitWidth, button.width - 16)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: button.text
        font: ScreenKit.font(16, ScreenKit.Medium)
        color: "white"
    }
    TapHandler {
        enabled: button.enabled
        onTapped: button.clicked()
    }
}
