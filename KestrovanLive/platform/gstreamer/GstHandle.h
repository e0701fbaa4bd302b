#pragma once
// Ownership of GStreamer and GLib references, for the layers that run pipelines.

#include <gst/gst.h>

#include <memory>

namespace kestrovan::gsthandle {

/// Drops one reference of a GstObject (elements, pads, buses, pools).
struct ObjectUnref {
    void operator()(gpointer object) const noexcept { gst_object_unref(object); }
};

/// Drops one reference of a buffer.
struct BufferUnref {
    void operator()(GstBuffer* buffer) const noexcept { gst_buffer_unref(buffer); }
};

/// Drops one reference of caps.
struct CapsUnref {
    void operator()(GstCaps* caps) const noexcept { gst_caps_unref(caps); }
};

/// Drops one reference of a sample.
struct SampleUnref {
    void operator()(GstSample* sample) const noexcept { gst_sample_unref(sample); }
};

/// Drops one reference of a bus message.
struct MessageUnref {
    void operator()(GstMessage* message) const noexcept { gst_message_unref(message); }
};

/// Frees a GLib error.
struct ErrorFree {
    void operator()(GError* error) const noexcept { g_error_free(error); }
};

}  // namespace kestrovan::gsthandle

namespace kestrovan {

/// A GstObject-derived reference (GstElement, GstBus, GstBufferPool, ...).
template <class T>
using GstObjectPtr = std::unique_ptr<T, gsthandle::ObjectUnref>;

using GstBufferPtr = std::unique_ptr<GstBuffer, gsthandle::BufferUnref>;
using GstCapsPtr = std::unique_ptr<GstCaps, gsthandle::CapsUnref>;
using GstMessagePtr = std::unique_ptr<GstMessage, gsthandle::MessageUnref>;
using GstSamplePtr = std::unique_ptr<GstSample, gsthandle::SampleUnref>;
using GErrorPtr = std::unique_ptr<GError, gsthandle::ErrorFree>;

/// Initialises GStreamer for the process once; false when it cannot be initialised.
/// Thread-safe; later calls give the first call's answer.
inline bool ensureGstreamer() noexcept {
    static const bool ready = [] {
        if (gst_is_initialized()) return true;
        GError* raw = nullptr;
        const bool ok = gst_init_check(nullptr, nullptr, &raw) != FALSE;
        GErrorPtr error(raw);
        return ok;
    }();
    return ready;
}

}  // namespace kestrovan
