// The maker's mark in a frame of exactly its width and height.
import QtQuick
import KestrovanLive

Item {
    id: mark

    property color color: "black"

    Accessible.role: Accessible.Graphic
    Accessible.name: qsTr("Kestrovan")

    Artwork {
        anchors.fill: parent
        shape: Artwork.KestrovanMark
        color: mark.color
    }
}
