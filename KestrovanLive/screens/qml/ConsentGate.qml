// The consent gate: what is about to happen, the head-movement guide, four capture tips
// and, when there is something to disclose, the consent notice above Continue. Continue
// is agreement, the back chevron refusal; the gate reports the choice and changes nothing.
import QtQuick
import KestrovanLive

GatePage {
    id: gate

    /// Continue.
    signal agree()
    /// The back chevron.
    signal decline()

    backLabel: ScreenKit.localized("back")
    onBack: gate.decline()

    // 1. Title and subtitle, 16 points above the guide.
    Column {
        id: heading
        width: parent.width
        spacing: 4

        Text {
            objectName: "consentTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, heading.width)
            text: ScreenKit.localized("intro_title")
            wrapMode: Text.WordWrap
            font: ScreenKit.font(24, ScreenKit.Medium)
            color: GatePalette.consentTitle
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "consentSubtitle"
            width: heading.width
            text: ScreenKit.localized("intro_subtitle")
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            font: ScreenKit.font(16, ScreenKit.Regular)
            color: GatePalette.consentSubtitle
        }
    }
    Item { width: 1; height: 16 }

    // 2. The guide card, 8 points in from the sides and 20 above the tips. In the scrolling
    // column it takes its ideal height (96; it may be 96 to 320); the guide animation is the
    // square of the smaller side, centred, over the guide's background.
    Item {
        x: 8
        width: parent.width - 16
        height: 96

        Rectangle {
            objectName: "consentGuideCard"
            anchors.fill: parent
            radius: 8
            color: gate.config ? gate.config.guideBackground : "transparent"
        }
        // The guide plays on its own, without a driver.
        GuideAnimation {
            objectName: "consentGuide"
            anchors.centerIn: parent
            width: Math.min(parent.width, parent.height)
            height: width
            colors: gate.config ? gate.config.guideColors : colors
            brand: gate.config ? gate.config.brandColor : brand
            speed: 0.6
        }
    }
    Item { width: 1; height: 20 }

    // 3. The tips, 8 points in from the sides, 4 above the end.
    Column {
        objectName: "consentTips"
        x: 8
        width: parent.width - 16
        spacing: 8

        TipRow {
            text: ScreenKit.localized("tip_light")
            ok: true
            brand: gate.config ? gate.config.brandColor : "black"
            icon: Component {
                Artwork {
                    shape: Artwork.Sun
                    color: GatePalette.tipIcon
                }
            }
        }
        TipRow {
            text: ScreenKit.localized("tip_frame")
            ok: true
            brand: gate.config ? gate.config.brandColor : "black"
            icon: Component {
                Artwork {
                    shape: Artwork.TipScan
                    color: GatePalette.tipIcon
                }
            }
        }
        TipRow {
            text: ScreenKit.localized("tip_guide")
            ok: true
            brand: gate.config ? gate.config.brandColor : "black"
            icon: Component {
                Artwork {
                    shape: Artwork.TipMobile
                    color: GatePalette.tipIcon
                }
            }
        }
        TipRow {
            objectName: "tipNoCover"
            text: ScreenKit.localized("tip_no_cover")
            ok: false
            brand: gate.config ? gate.config.brandColor : "black"
            // The glasses, crossed out.
            icon: Component {
                Item {
                    Artwork {
                        anchors.fill: parent
                        shape: Artwork.TipSunglasses
                        color: GatePalette.tipIcon
                    }
                    Artwork {
                        anchors.fill: parent
                        shape: Artwork.TipSunglasses
                        stroked: true
                        lineWidth: 1
                        color: GatePalette.tipIcon
                    }
                }
            }
        }
    }
    Item { width: 1; height: 4 }

    bottomContent: Column {
        width: parent.width
        spacing: 12

        // The consent notice: the partner's name (or none) and the privacy-policy link.
        Column {
            objectName: "consentNotice"
            visible: gate.config !== null && gate.config.showsConsentNotice
            width: parent.width
            spacing: 0

            Text {
                objectName: "consentNoticeText"
                width: parent.width
                text: gate.config ? gate.config.consentNotice() : ""
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                font: ScreenKit.font(13, ScreenKit.Regular)
                color: GatePalette.consentNotice
            }
            Item {
                objectName: "privacyLink"
                visible: gate.config !== null && gate.config.hasPrivacyLink
                anchors.horizontalCenter: parent.horizontalCenter
                width: privacy.implicitWidth + 20
                height: Math.max(44, privacy.implicitHeight)
                Accessible.role: Accessible.Link
                Accessible.name: privacy.text

                Text {
                    id: privacy
                    anchors.centerIn: parent
                    text: ScreenKit.localized("privacy_policy")
                    font: {
                        const f = ScreenKit.font(13, ScreenKit.SemiBold)
                        f.underline = true
                        return f
                    }
                    color: gate.config ? gate.config.brandColor : "black"
                }
                TapHandler { onTapped: gate.config.openPrivacyPolicy() }
            }
        }

        PrimaryButton {
            objectName: "continueButton"
            text: ScreenKit.localized("continue")
            color: gate.config ? gate.config.brandColor : "black"
            onClicked: gate.agree()
        }
    }
}
