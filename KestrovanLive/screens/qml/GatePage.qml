// The page of a gate: the page colour over the whole window; 12 points down the top bar,
// then the content, scrolling when it is taller than the room it has, then the bottom
// area at the bottom of the window.
import QtQuick
import KestrovanLive

Item {
    id: page

    property GateConfig config: null
    property string backLabel
    /// The content's column, 20 points in from the sides, 12 below the bar, 8 above the bottom.
    default property alias content: contentColumn.data
    /// The bottom area's column, 20 points in from the sides, 8 above and 16 below; empty: none.
    property alias bottomContent: bottomColumn.data
    /// The height the content has before it scrolls.
    readonly property real visibleHeight: scroll.height

    signal back()

    Rectangle {
        anchors.fill: parent
        color: page.config ? page.config.pageColor : "white"
    }

    GateTopBar {
        id: topBar
        y: 12
        width: page.width
        config: page.config
        backLabel: page.backLabel
        onBack: page.back()
    }

    Flickable {
        id: scroll
        objectName: "gateScroll"
        anchors.top: topBar.bottom
        anchors.bottom: bottomArea.top
        width: page.width
        clip: true
        contentWidth: width
        contentHeight: Math.max(height, contentColumn.implicitHeight + 20)
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: contentColumn
            objectName: "gateContent"
            x: 20
            y: 12
            width: scroll.width - 40
            spacing: 0
        }
    }

    // The scroll indicator, while the content is taller than its room.
    Rectangle {
        visible: scroll.contentHeight > scroll.height + 0.5
        x: page.width - 5
        y: scroll.y + scroll.visibleArea.yPosition * scroll.height
        width: 3
        height: scroll.visibleArea.heightRatio * scroll.height
        radius: 1.5
        color: "#40000000"
    }

    Item {
        id: bottomArea
        objectName: "gateBottom"
        anchors.bottom: page.bottom
        width: page.width
        height: bottomColumn.children.length > 0 ? bottomColumn.implicitHeight + 24 : 0

        Column {
            id: bottomColumn
            x: 20
            y: 8
            width: bottomArea.width - 40
            spacing: 0
        }
    }
}
