// The top bar above the capture screen: the back chevron on the left, 44 points tall.
// The centre (partner logo or brand mark) and the help link come with the gate kit.
import QtQuick
import KestrovanLive

Item {
    id: bar

    /// The bar's brand colour (the chevron).
    property color brandColor
    /// The back button's accessible name.
    property string backLabel
    /// What the centre shows; none until the gate kit fills it.
    property Component centre: null

    signal back()

    height: 44

    Loader {
        anchors.centerIn: parent
        sourceComponent: bar.centre
    }

    Item {
        id: backButton
        x: 14
        width: 44
        height: 44
        Accessible.role: Accessible.Button
        Accessible.name: bar.backLabel

        Glyph {
            anchors.centerIn: parent
            width: 32
            height: 32
            shape: Glyph.BackChevron
            color: bar.brandColor
            lineWidth: 3
        }
        TapHandler { onTapped: bar.back() }
    }
}
