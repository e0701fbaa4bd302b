// The content of KestrovanLiveness: the page and the one stage it shows, with the stage
// transition between them.
import QtQuick
import KestrovanLive

Item {
    id: root

    required property KestrovanLiveness host

    anchors.fill: parent

    // The page colour fills the whole screen, under every stage.
    Rectangle {
        anchors.fill: parent
        color: root.host.pageColor
    }

    property Item current: null

    function componentFor(screen) {
        switch (screen) {
        case KestrovanLiveness.ConsentGate: return consentGate
        case KestrovanLiveness.LocationGate: return locationGate
        default: return captureScreen
        }
    }

    function show(animated) {
        const leaving = current
        current = slot.createObject(root, { screen: host.screen, entering: animated })
        if (leaving) {
            if (animated)
                leaving.leave()
            else
                leaving.destroy()
        }
    }

    Component.onCompleted: show(false)

    Connections {
        target: root.host
        function onStageChanged() {
            const next = root.host.screen
            if (root.current && root.current.screen === next)
                return
            root.show(true)
        }
    }

    // One stage with its transition: in from 28 points below, growing from 0.965 and
    // fading in; out growing to 1.03 and fading out; 0.45 s ease-in-out, about the centre.
    Component {
        id: slot

        Item {
            id: stageSlot
            objectName: "stageSlot"

            required property int screen
            required property bool entering
            property real rise: entering ? 28 : 0

            width: root.width
            height: root.height
            transformOrigin: Item.Center
            scale: entering ? 0.965 : 1
            opacity: entering ? 0 : 1
            transform: Translate { y: stageSlot.rise }

            function leave() {
                leaving.start()
            }

            Loader {
                anchors.fill: parent
                sourceComponent: root.componentFor(stageSlot.screen)
            }

            ParallelAnimation {
                running: stageSlot.entering
                NumberAnimation { target: stageSlot; property: "rise"; to: 0; duration: 450; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
                NumberAnimation { target: stageSlot; property: "scale"; to: 1; duration: 450; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
                NumberAnimation { target: stageSlot; property: "opacity"; to: 1; duration: 450; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
            }

            ParallelAnimation {
                id: leaving
                NumberAnimation { target: stageSlot; property: "scale"; to: 1.03; duration: 450; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
                NumberAnimation { target: stageSlot; property: "opacity"; to: 0; duration: 450; easing.type: Easing.BezierSpline; easing.bezierCurve: [0.42, 0, 0.58, 1, 1, 1] }
                onFinished: stageSlot.destroy()
            }
        }
    }

    Component {
        id: consentGate
        ConsentGate {
            config: root.host.gateConfig
            onAgree: root.host.consentGiven()
            onDecline: root.host.consentDeclined()
        }
    }

    Component {
        id: locationGate
        LocationGate {
            id: gate
            config: root.host.gateConfig
            // The gate's logic, owned by this item; its ends go to the host.
            Component.onCompleted: model = root.host.makeLocationGate(gate)
        }
    }

    Component {
        id: captureScreen
        LivenessView {
            state: root.host.session
            gateConfig: root.host.gateConfig
            clock: root.host.clock
            onCancel: root.host.cancel()
            Component.onCompleted: root.host.captureAppeared()
            Component.onDestruction: if (root.host) root.host.captureDisappeared()
        }
    }
}
