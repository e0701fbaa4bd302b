// The top bar of the gates and of the capture screen, 44 points tall: the partner logo or
// the brand mark in the centre, the back chevron on the left, the help link on the right.
import QtQuick
import KestrovanLive

Item {
    id: bar

    /// What the bar reads of the configuration; null: only the chevron.
    property GateConfig config: null
    /// The chevron's and the help link's colour.
    property color brandColor: config ? config.brandColor : "black"
    /// The back button's accessible name.
    property string backLabel

    signal back()

    height: 44

    // The centre, whatever stands on the sides: the partner logo scaled to fit 140 x 27,
    // else the brand mark when branding shows, else nothing.
    Image {
        id: logo
        objectName: "partnerLogo"
        readonly property real fit: implicitWidth > 0 && implicitHeight > 0
                                    ? Math.min(140 / implicitWidth, 27 / implicitHeight) : 0
        anchors.centerIn: parent
        visible: source != ""
        source: bar.config ? bar.config.partnerLogo : ""
        width: implicitWidth * fit
        height: implicitHeight * fit
        fillMode: Image.Stretch
        smooth: true
        Accessible.role: Accessible.Graphic
        Accessible.name: bar.config ? bar.config.partnerName : ""
    }
    BrandMark {
        objectName: "brandMark"
        anchors.centerIn: parent
        visible: bar.config !== null && !logo.visible && bar.config.showBranding
        width: 46
        height: 27
        color: bar.brandColor
    }

    Item {
        id: backButton
        objectName: "backButton"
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

    Item {
        objectName: "helpButton"
        visible: bar.config !== null && bar.config.hasHelpLink
        x: bar.width - 14 - width
        width: help.implicitWidth + 12
        height: Math.max(44, help.implicitHeight)
        Accessible.role: Accessible.Link
        Accessible.name: help.text

        Text {
            id: help
            anchors.centerIn: parent
            text: ScreenKit.localized("help")
            font: ScreenKit.font(15, ScreenKit.Medium)
            color: bar.brandColor
        }
        TapHandler { onTapped: bar.config.openHelp() }
    }
}
