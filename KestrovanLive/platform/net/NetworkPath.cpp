/*
 * Maps interface kinds to fixed names; the return after the switch covers a value that is none of
 * the listed enumerators.
 */
#include "KestrovanLive/platform/net/NetworkPath.h"

namespace kestrovan {

std::string_view interfaceTypeName(InterfaceType type) {
    switch (type) {
    case InterfaceType::wifi: return "wifi";
    case InterfaceType::cellular: return "cellular";
    case InterfaceType::wiredEthernet: return "wiredEthernet";
    case InterfaceType::loopback: return "loopback";
    case InterfaceType::other: return "other";
    }
    return "other";
}

}  // namespace kestrovan
