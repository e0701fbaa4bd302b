/*
 * Turns the camera description into a keyed record; an optional field that holds no value gets no
 * key at all, so a reader can tell unknown from false.
 */
#include "KestrovanLive/capture/CameraInfo.h"

namespace kestrovan {

Value CameraInfo::toValue() const {
    Value record = Value::object();
    record["source"] = source;
    record["active"] = active;
    if (cameraType) record["camera_type"] = *cameraType;
    if (cameraPosition) record["camera_position"] = *cameraPosition;
    if (isPhysicalFront) record["is_physical_front"] = *isPhysicalFront;
    if (isExternalOrContinuity) record["is_external_or_continuity"] = *isExternalOrContinuity;
    if (modelId) record["model_id"] = *modelId;
    return record;
}

}  // namespace kestrovan
