// The reference host's window: the public screen while the session runs, then the result
// it delivered and, for a sealed result, what the service read in it.
import QtQuick
import KestrovanLive

Item {
    id: root

    /// The public screen is shown; false removes it (its session ends) and shows the result.
    property bool captureOn: true
    property string resultTitle
    property color resultColor: "#222222"
    property string resultText
    property string openedTitle
    property string openedText
    readonly property KestrovanLiveness liveness: loader.item

    Loader {
        id: loader
        anchors.fill: parent
        active: root.captureOn
        sourceComponent: Component {
            KestrovanLiveness {
                objectName: "liveness"
            }
        }
    }

    Rectangle {
        objectName: "resultPage"
        anchors.fill: parent
        visible: !root.captureOn
        color: "white"

        Flickable {
            anchors.fill: parent
            anchors.margins: 20
            contentHeight: column.height
            clip: true

            Column {
                id: column
                width: parent.width
                spacing: 10

                Text {
                    width: parent.width
                    text: root.resultTitle
                    color: root.resultColor
                    font.family: "Plus Jakarta Sans"
                    font.pixelSize: 28
                    font.weight: Font.Bold
                    wrapMode: Text.WordWrap
                }
                Text {
                    width: parent.width
                    text: "The host received:"
                    color: "#555555"
                    font.family: "Plus Jakarta Sans"
                    font.pixelSize: 14
                }
                Text {
                    objectName: "resultText"
                    width: parent.width
                    text: root.resultText
                    font.family: "monospace"
                    font.pixelSize: 11
                    wrapMode: Text.WrapAnywhere
                }
                Text {
                    width: parent.width
                    visible: root.openedTitle.length > 0
                    text: root.openedTitle
                    color: "#555555"
                    font.family: "Plus Jakarta Sans"
                    font.pixelSize: 14
                    wrapMode: Text.WordWrap
                }
                Text {
                    objectName: "openedText"
                    width: parent.width
                    visible: root.openedText.length > 0
                    text: root.openedText
                    font.family: "monospace"
                    font.pixelSize: 10
                    wrapMode: Text.WrapAnywhere
                }
            }
        }
    }
}
