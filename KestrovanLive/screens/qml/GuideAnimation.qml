// The head-movement guide: one accessibility element, labelled with "guide_a11y".
//
//     GuideAnimation { anchors.fill: parent; colors: host.guideColors; brand: host.brandColor }
//
// plays the whole animation in a loop; with `driver` it follows a head movement.
import QtQuick
import KestrovanLive

GuideAnimationItem {
    Accessible.role: Accessible.Animation
    Accessible.name: ScreenKit.localized("guide_a11y")
}
