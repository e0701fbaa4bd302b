// A rounded card of the card colour, as wide as it is offered; its content inset `pad`.
import QtQuick
import KestrovanLive

Rectangle {
    id: card

    property GateConfig config: null
    property real pad: 16
    default property alias content: column.data

    width: parent ? parent.width : 0
    height: column.implicitHeight + 2 * pad
    radius: 20
    color: config ? config.cardColor : "white"

    Column {
        id: column
        x: card.pad
        y: card.pad
        width: card.width - 2 * card.pad
        spacing: 0
    }
}
