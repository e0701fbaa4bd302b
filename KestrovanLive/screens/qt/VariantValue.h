#pragma once
// Host dictionaries between Qt's variants and the library's values.

#include "KestrovanLive/platform/value/Value.h"

#include <QVariant>
#include <QVariantMap>

namespace kestrovan {

/// The value of a variant: null (also an invalid variant), Boolean, integer, number, text,
/// list or map. A number that QML gives (a double) with a whole value in the signed 64-bit
/// range counts as an integer, since JavaScript has no other numbers. Other types give null.
Value valueFromVariant(const QVariant& variant);

/// The map as a value (its keys in Qt's order).
Value valueFromMap(const QVariantMap& map);

/// The value as a variant: maps as QVariantMap, lists as QVariantList, null as a null
/// variant.
QVariant variantFromValue(const Value& value);

/// A map value as a QVariantMap (anything else gives an empty map).
QVariantMap mapFromValue(const Value& value);

}  // namespace kestrovan
