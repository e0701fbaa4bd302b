// The root of KestrovanLivenessViewController's Qt Quick widget.
import KestrovanLive

KestrovanLiveness {
}
