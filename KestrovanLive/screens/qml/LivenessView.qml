// The capture screen: top bar, title, and a card holding the stage (camera window, ring,
// guide tile, success badge), the hint, the stage dots and the pose debug line. It reads
// the controller's published state through `state` and never writes it.
import QtQuick
import KestrovanLive

Item {
    id: view

    /// The session's published state.
    property LivenessState state: null
    /// The clock the animations run on.
    property AnimationClock clock: null
    /// What the top bar reads of the configuration (logo or mark, help link); null: only
    /// the back chevron.
    property GateConfig gateConfig: null
    /// What the guide tile shows while the guide is visible: the guide animation in the
    /// configuration's guide colours (the error colour as the accent while wrong), following
    /// the session's head movement through the screen's driver.
    property Component guideTile: Component {
        GuideAnimation {
            objectName: "guide"
            colors: vm.guideColors
            brand: vm.brandColor
            driver: vm.guideDriver
            clock: view.clock
            speed: 0.6
        }
    }
    /// The screen's derived state and animations.
    readonly property LivenessViewModel viewModel: vm

    /// The top bar's back button.
    signal cancel()

    anchors.fill: parent

    LivenessViewModel {
        id: vm
        state: view.state
        clock: view.clock
        view: view
    }

    // 1. Background: the flash colour, else the page colour, under everything.
    Rectangle {
        anchors.fill: parent
        color: vm.backgroundColor
    }

    // 2. The stack, aligned to the top, 12 points down.
    Column {
        id: stack
        y: 12
        width: view.width
        spacing: 0

        // 3. Top bar and 16 points below it.
        GateTopBar {
            width: stack.width
            config: view.gateConfig
            brandColor: vm.brandColor
            backLabel: ScreenKit.localized("cancel")
            onBack: view.cancel()
        }
        Item { width: 1; height: 16 }

        // 4. Title: 24 points left and right, 20 below.
        Text {
            objectName: "title"
            x: 24
            width: stack.width - 48
            text: view.state ? view.state.big : ""
            font: ScreenKit.font(vm.titleSize, ScreenKit.SemiBold)
            color: vm.titleColor
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        Item { width: 1; height: 20 }

        // 5. The card: 16 points from the screen's sides, its content inset 16 at the
        // sides and 32 above and below.
        Item {
            width: stack.width
            height: card.height

            Rectangle {
                id: card
                objectName: "card"
                x: 16
                width: parent.width - 32
                height: content.height + 64
                radius: 10
                color: vm.cardColor

                Column {
                    id: content
                    x: 16
                    y: 32
                    width: card.width - 32
                    spacing: 0

                    // 6. The stage.
                    Stage {
                        anchors.horizontalCenter: parent.horizontalCenter
                    }

                    // 7. Hint, 28 points below the stage.
                    Item { width: 1; height: 28 }
                    Text {
                        objectName: "hint"
                        width: content.width
                        height: Math.max(implicitHeight, vm.hintMinimumHeight)
                        text: view.state ? view.state.hint : ""
                        font: ScreenKit.font(vm.hintSize, ScreenKit.Medium)
                        color: vm.hintColor
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignTop
                        wrapMode: Text.WordWrap
                    }

                    // 8. Stage dots, 20 points below, except in done and error.
                    Item { width: 1; height: 20; visible: vm.showsDots }
                    StageDots {
                        objectName: "dots"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: implicitWidth
                        height: implicitHeight
                        visible: vm.showsDots
                        steps: vm.dotsSteps
                        done: vm.dotsDone
                        on: vm.stageGreen
                        off: vm.stageMint
                        time: vm.dotsTime
                    }

                    // 9. Pose debug line, 8 points below, when asked for and there is one.
                    Item { width: 1; height: 8; visible: vm.showsPoseDebug }
                    Text {
                        width: content.width
                        visible: vm.showsPoseDebug
                        text: view.state ? view.state.poseDebug : ""
                        font: ScreenKit.monospacedFont(10, ScreenKit.Medium)
                        color: vm.slate
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }
    }

    // The stage: 254 by 328, its four layers centred, breathing, pulsing and shaking as one.
    component Stage: Item {
        id: stage
        objectName: "stage"
        width: 254
        height: 328
        transform: [
            Scale {
                origin.x: stage.width / 2
                origin.y: stage.height / 2
                xScale: vm.stageScale
                yScale: vm.stageScale
            },
            Translate { x: vm.stageShift }
        ]

        // 1. The camera window: 216 by 295, clipped to a stadium of radius 108.
        Item {
            id: window
            objectName: "window"
            anchors.centerIn: parent
            width: 216
            height: 295
            clip: true

            Rectangle {
                anchors.fill: parent
                color: vm.previewBackdrop
            }
            EnginePreview {
                anchors.fill: parent
                visible: !vm.showsBestImage
                state: view.state
                scale: vm.previewScale
            }
            StillImage {
                anchors.fill: parent
                visible: vm.showsBestImage
                image: vm.bestImage
            }
            // The scan band, sweeping from just above the window to just below it.
            Rectangle {
                visible: vm.showsBand
                width: 216
                height: 88.5
                y: (window.height - height) / 2 + vm.bandOffset
                gradient: Gradient {
                    GradientStop { position: 0.0; color: Qt.rgba(vm.stageMint.r, vm.stageMint.g, vm.stageMint.b, 0) }
                    GradientStop { position: 0.7; color: Qt.rgba(vm.stageMint.r, vm.stageMint.g, vm.stageMint.b, 0.55) }
                    GradientStop { position: 1.0; color: Qt.rgba(1, 1, 1, 0.85) }
                }
            }
            StadiumCorners {
                anchors.fill: parent
                color: vm.cardColor
            }
        }

        // 2. The ring, on the stage inset by 3 (its item reaches 8 further for the strokes).
        StageRing {
            objectName: "ring"
            x: -8
            y: -8
            width: stage.width + 16
            height: stage.height + 16
            margin: 8 + 3
            model: vm
        }

        // 3. The guide tile, while the guide is visible: large in the middle for a while
        // after each change, else at 62 % and 90 points lower.
        Item {
            objectName: "guideTile"
            anchors.centerIn: parent
            width: 150
            height: 163
            visible: vm.tilePresence > 0
            opacity: vm.tilePresence
            scale: vm.tileScale
            transform: Translate { y: vm.tileOffset }
            // Made once for the screen, so that the animation is prepared once; it draws
            // (and asks its driver for frames) only while the tile is visible.
            Loader {
                anchors.fill: parent
                active: view.guideTile !== null
                sourceComponent: view.guideTile
            }
        }

        // 4. The success badge.
        Item {
            objectName: "badge"
            anchors.centerIn: parent
            width: 84
            height: 84
            visible: vm.badgeScale > 0.001
            scale: vm.badgeScale
            Rectangle {
                anchors.fill: parent
                radius: width / 2
                color: vm.stageGreen
            }
            Glyph {
                anchors.centerIn: parent
                width: 36
                height: 36
                shape: Glyph.Checkmark
                color: "white"
                lineWidth: 5
            }
        }
    }
}
