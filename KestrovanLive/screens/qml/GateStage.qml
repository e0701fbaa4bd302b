// The place of a gate before capture: consent or location. Until the gates are built this
// shows a plain page with the gate's title and the actions that end it.
import QtQuick
import KestrovanLive

Item {
    id: gate

    enum Kind { Consent, Location }

    property int kind: GateStage.Consent

    /// Consent given.
    signal agree()
    /// Consent declined.
    signal decline()
    /// The location gate has a fix.
    signal fix(real lat, real lng, real accuracyM)
    /// The location gate failed with "location_denied" or "location_unavailable".
    signal fail(string code)
    /// The location gate was cancelled.
    signal cancel()

    Column {
        anchors.centerIn: parent
        width: parent.width - 40
        spacing: 16

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font: ScreenKit.font(20, ScreenKit.SemiBold)
            text: ScreenKit.localized(gate.kind === GateStage.Consent ? "intro_title" : "loc_checking")
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12

            PlainButton {
                visible: gate.kind === GateStage.Consent
                label: ScreenKit.localized("continue")
                onClicked: gate.agree()
            }
            PlainButton {
                label: ScreenKit.localized("cancel")
                onClicked: gate.kind === GateStage.Consent ? gate.decline() : gate.cancel()
            }
        }
    }

    component PlainButton: Rectangle {
        id: button
        property string label
        signal clicked()
        width: text.implicitWidth + 32
        height: 44
        radius: 22
        color: "#e8ecef"
        Text {
            id: text
            anchors.centerIn: parent
            font: ScreenKit.font(16, ScreenKit.Medium)
            text: button.label
        }
        TapHandler { onTapped: button.clicked() }
    }
}
