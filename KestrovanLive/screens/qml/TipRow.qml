// A capture tip: its icon, its text and a badge saying do (a check on the brand colour) or
// don't (a cross on red). At least 40 tall; the text wraps and the row grows with it.
import QtQuick
import KestrovanLive

Rectangle {
    id: row

    property string text
    property bool ok: true
    property color brand
    /// The icon, drawn in 16 x 16.
    property Component icon: null

    width: parent ? parent.width : 0
    height: Math.max(40, label.implicitHeight + 16)
    radius: 4
    color: GatePalette.tipRowBackground

    Loader {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 16
        height: 16
        sourceComponent: row.icon
        Accessible.ignored: true
    }
    Text {
        id: label
        x: 12 + 16 + 8
        width: row.width - x - 8 - 14 - 12
        anchors.verticalCenter: parent.verticalCenter
        text: row.text
        wrapMode: Text.WordWrap
        font: ScreenKit.font(14, ScreenKit.Regular)
        color: GatePalette.tipIcon
    }
    Rectangle {
        objectName: "tipBadge"
        x: row.width - 12 - 14
        anchors.verticalCenter: parent.verticalCenter
        width: 14
        height: 14
        radius: 7
        color: row.ok ? row.brand : GatePalette.tipBadgeCross
        Accessible.role: Accessible.Graphic
        Accessible.name: row.ok ? qsTr("Do") : qsTr("Don't")

        Glyph {
            anchors.centerIn: parent
            width: 10
            height: 10
            shape: row.ok ? Glyph.TipCheck : Glyph.TipCross
            color: GatePalette.tipBadgeGlyph
            lineWidth: 1
        }
    }
}
