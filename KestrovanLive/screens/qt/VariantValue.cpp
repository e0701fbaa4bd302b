/*
 * Converts between Qt variants and `Value` trees in both directions, recursing through maps and
 * lists. A round trip can change types: a whole double becomes an integer, and a variant type that
 * is neither listed nor convertible to a map becomes null.
 */
#include "KestrovanLive/screens/qt/VariantValue.h"

#include <QVariantList>

#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrovan {

Value valueFromVariant(const QVariant& variant) {
    switch (variant.metaType().id()) {
        case QMetaType::UnknownType:
        case QMetaType::Nullptr: return nullptr;
        case QMetaType::Bool: return variant.toBool();
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar: return static_cast<std::int64_t>(variant.toLongLong());
        // These types are at most 32 bits wide, so their values fit the signed 64-bit result.
        case QMetaType::UInt:
        case QMetaType::UShort:
        case QMetaType::UChar: return static_cast<std::int64_t>(variant.toULongLong());
        case QMetaType::ULongLong: {
            const qulonglong value = variant.toULongLong();
            // Up to 2^63 - 1 the number stays an exact integer; from 2^63 on it becomes a double,
            // which may round it.
            if (value <= static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(value);
            return static_cast<double>(value);
        }
        case QMetaType::Float:
        case QMetaType::Double: {
            // 3.0 becomes the integer 3, while 2.5, NaN and the infinities stay doubles. The range
            // is checked first because casting a double outside it is undefined; -2^63 itself
            // fits.
            const double value = variant.toDouble();
            // 2^63 is the first double past the signed range.
            if (std::isfinite(value) && value == std::trunc(value) && value >= -9.223372036854775808e18 &&
                value < 9.223372036854775808e18)
                return static_cast<std::int64_t>(value);
            return value;
        }
        case QMetaType::QString: return variant.toString().toStdString();
        case QMetaType::QVariantMap: return valueFromMap(variant.toMap());
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            // Starting from an explicit array keeps an empty list an empty array instead of null.
            Value list = Value::array();
            for (const QVariant& item : variant.toList()) list.push_back(valueFromVariant(item));
            return list;
        }
        default: break;
    }
    // Gives types without a case of their own a chance as a map before they end as null.
    if (variant.canConvert<QVariantMap>()) return valueFromMap(variant.toMap());
    return nullptr;
}

Value valueFromMap(const QVariantMap& map) {
    // An empty map likewise stays an empty object.
    Value object = Value::object();
    for (auto it = map.cbegin(); it != map.cend(); ++it) object[it.key().toStdString()] = valueFromVariant(it.value());
    return object;
}

QVariant variantFromValue(const Value& value) {
    switch (value.type()) {
        case Value::value_t::null:
        case Value::value_t::discarded: return {};
        case Value::value_t::boolean: return value.get<bool>();
        case Value::value_t::number_integer: return QVariant::fromValue<qint64>(value.get<std::int64_t>());
        // Kept unsigned, since values above 2^63 - 1 would not fit a `qint64`.
        case Value::value_t::number_unsigned: return QVariant::fromValue<quint64>(value.get<std::uint64_t>());
        case Value::value_t::number_float: return value.get<double>();
        case Value::value_t::string: return QString::fromStdString(value.get<std::string>());
        // Binary data is not carried over; like null, it gives an invalid variant.
        case Value::value_t::binary: return {};
        case Value::value_t::array: {
            QVariantList list;
            for (const Value& item : value) list.push_back(variantFromValue(item));
            return list;
        }
        case Value::value_t::object: return mapFromValue(value);
    }
    return {};
}

QVariantMap mapFromValue(const Value& value) {
    QVariantMap map;
    // Anything but an object gives an empty map, so callers can't tell it from an empty object.
    if (!value.is_object()) return map;
    for (auto it = value.begin(); it != value.end(); ++it) map.insert(QString::fromStdString(it.key()), variantFromValue(it.value()));
    return map;
}

}  // namespace kestrovan
