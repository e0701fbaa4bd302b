// The location gate: a card that shows the check under way, or why it failed and the ways
// out (the settings, try again, cancel). The gate's logic is `model`'s.
import QtQuick
import KestrovanLive

GatePage {
    id: gate

    property LocationGateModel model: null

    readonly property int screen: model ? model.state : LocationGateModel.Checking
    readonly property bool checking: screen === LocationGateModel.Checking
    readonly property color brand: config ? config.brandColor : "black"

    backLabel: ScreenKit.localized("cancel")
    onBack: if (model) model.goBack()
    // Shown: the automatic check (once per gate).
    onModelChanged: if (model) model.appeared()

    function titleKey() {
        switch (screen) {
        case LocationGateModel.Denied: return "loc_allow_title"
        case LocationGateModel.Off: return "loc_off_title"
        case LocationGateModel.Unavailable: return "loc_fail_title"
        default: return "loc_checking"
        }
    }
    function bodyKey() {
        switch (screen) {
        case LocationGateModel.Denied: return "loc_allow_body"
        case LocationGateModel.Off: return "loc_off_body_ios"
        case LocationGateModel.Unavailable: return "loc_fail_body"
        default: return "loc_checking_body"
        }
    }

    GateCard {
        objectName: "locationCard"
        config: gate.config
        pad: 16

        Column {
            objectName: "locationContent"
            width: parent.width
            topPadding: 12
            bottomPadding: 12
            spacing: 0

            // Checking: the activity indicator, 28 points down.
            Item { width: 1; height: 28; visible: gate.checking }
            Item {
                objectName: "activityIndicator"
                visible: gate.checking
                anchors.horizontalCenter: parent.horizontalCenter
                width: 40
                height: 40
                Accessible.role: Accessible.Animation
                Accessible.name: ScreenKit.localized("loc_checking_a11y")

                ActivityIndicator {
                    id: spinner
                    anchors.centerIn: parent
                    width: 20
                    height: 20
                    scale: 1.5
                    color: gate.brand
                    NumberAnimation on phase {
                        running: spinner.visible
                        from: 0
                        to: 1
                        duration: 1000
                        loops: Animation.Infinite
                    }
                }
            }

            // Failures: the location icon, 12 points down.
            Item { width: 1; height: 12; visible: !gate.checking }
            Item {
                objectName: "locationIcon"
                visible: !gate.checking
                anchors.horizontalCenter: parent.horizontalCenter
                width: 96
                height: 96
                Accessible.ignored: true

                Rectangle {
                    anchors.centerIn: parent
                    width: 96
                    height: 96
                    radius: 48
                    color: Qt.rgba(gate.brand.r, gate.brand.g, gate.brand.b, 0.06)
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: 62
                    height: 62
                    radius: 31
                    color: Qt.rgba(gate.brand.r, gate.brand.g, gate.brand.b, 0.12)
                }
                Artwork {
                    objectName: "locationPin"
                    anchors.centerIn: parent
                    width: 26
                    height: 30
                    shape: Artwork.LocationPin
                    color: gate.brand
                }
            }

            // Title, 20 points down.
            Item { width: 1; height: 20 }
            Text {
                objectName: "locationTitle"
                width: parent.width
                text: ScreenKit.localized(gate.titleKey())
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                font: ScreenKit.font(22, ScreenKit.SemiBold)
                color: GatePalette.ink
                Accessible.role: gate.checking ? Accessible.StaticText : Accessible.Heading
                Accessible.name: text
            }

            // Body, 8 points down; 28 (checking) or 24 points above what follows.
            Item { width: 1; height: 8 }
            Text {
                objectName: "locationBody"
                width: parent.width
                text: ScreenKit.localized(gate.bodyKey())
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                font: ScreenKit.font(16, ScreenKit.Regular)
                color: GatePalette.muted
            }
            Item { width: 1; height: gate.checking ? 28 : 24 }

            // Failures: open the settings (denied, off) or try again (unavailable).
            PrimaryButton {
                objectName: "locationButton"
                visible: !gate.checking
                text: ScreenKit.localized(gate.screen === LocationGateModel.Unavailable ? "try_again" : "open_settings")
                color: gate.brand
                onClicked: {
                    if (gate.screen === LocationGateModel.Unavailable)
                        gate.model.tryAgain()
                    else
                        gate.model.openSettings()
                }
            }

            // Denied and off: the try-again link, 4 points down.
            Item {
                width: 1
                height: 4
                visible: gate.screen === LocationGateModel.Denied || gate.screen === LocationGateModel.Off
            }
            LinkButton {
                objectName: "tryAgainLink"
                visible: gate.screen === LocationGateModel.Denied || gate.screen === LocationGateModel.Off
                text: ScreenKit.localized("try_again")
                font: ScreenKit.font(15, ScreenKit.Medium)
                color: gate.brand
                onClicked: gate.model.tryAgain()
            }

            // Every screen: the cancel link, which reports as the back chevron does.
            LinkButton {
                objectName: "cancelLink"
                text: ScreenKit.localized("cancel")
                font: ScreenKit.font(15, ScreenKit.Regular)
                color: GatePalette.muted
                onClicked: gate.model.goBack()
            }
        }
    }

    component LinkButton: Item {
        id: link
        property alias text: label.text
        property alias font: label.font
        property alias color: label.color
        signal clicked()

        anchors.horizontalCenter: parent.horizontalCenter
        width: label.implicitWidth + 12
        height: Math.max(44, label.implicitHeight)
        Accessible.role: Accessible.Button
        Accessible.name: label.text

        Text {
            id: label
            anchors.centerIn: parent
        }
        TapHandler { onTapped: link.clicked() }
    }
}
