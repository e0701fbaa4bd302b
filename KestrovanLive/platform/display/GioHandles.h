#pragma once
// Internal: ownership of the GLib and GIO references the D-Bus calls use.

#include <gio/gio.h>

#include <memory>

namespace kestrovan::gio {

/// Drops one reference of a GObject (connections, messages).
struct ObjectUnref {
    void operator()(gpointer object) const noexcept { g_object_unref(object); }
};

/// Drops one reference of a GVariant.
struct VariantUnref {
    void operator()(GVariant* variant) const noexcept { g_variant_unref(variant); }
};

/// Frees a GLib error.
struct ErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};

template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

/// The process's shared connection to `bus`; null when the bus cannot be reached.
inline ObjectPtr<GDBusConnection> connect(GBusType bus) noexcept {
    GError* raw = nullptr;
    ObjectPtr<GDBusConnection> connection(g_bus_get_sync(bus, nullptr, &raw));
    ErrorPtr error(raw);
    return connection;
}

}  // namespace kestrovan::gio
