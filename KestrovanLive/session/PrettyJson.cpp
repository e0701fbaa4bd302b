#include "KestrovanLive/session/PrettyJson.h"

namespace kestrovan {

std::string prettyJson(const Value& value) {
    // nlohmann::json keeps its maps in std::map, which sorts the keys.
    return nlohmann::json(value).dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kestrovan
