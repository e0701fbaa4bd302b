/*
 * Encodes I420 frames into an H.264 MP4 file through a GStreamer pipeline and reads the finished
 * file back. After open has built and started the pipeline, nextFrame lends a mapped pool buffer,
 * the caller fills its planes, and push stamps it and queues it. finish ends the stream, waits for
 * the result and reads the file, while cancel discards it. There is no lock here: ClipRecorder
 * appends under its own lock and takes the writer out of its state before finishing or cancelling.
 */
#include "KestrovanLive/capture/ClipWriter.h"

#include <gst/video/video.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace kestrovan {
namespace {

/// Frames the appsrc queue holds in real time before further frames are dropped.
constexpr std::size_t kQueuedFrames = 10;
/// Buffers the pool hands out at most in real time: the queue plus those inside the elements.
constexpr unsigned kPoolBuffers = kQueuedFrames + 6;
/// Largest file `finish` reads back; a clip is far smaller.
constexpr off_t kMaxFileBytes = off_t{256} << 20;

std::string rawCaps(const ClipWriter::Settings& s) {
    return "video/x-raw,format=I420,colorimetry=bt601,width=" + std::to_string(s.width) +
           ",height=" + std::to_string(s.height) + ",framerate=" + std::to_string(s.maxFrameRate) + "/1";
}

GstObjectPtr<GstElement> makeElement(const char* factory) {
    return GstObjectPtr<GstElement>(gst_element_factory_make(factory, nullptr));
}

// Rounds to the nearest nanosecond: at 600 ticks per second, 60 ticks give 100000000 ns and 1 tick
// gives 1666667 ns. A negative count would turn huge in the cast, so push rejects it first.
GstClockTime ticksToTime(std::int64_t ticks, unsigned timeScale) {
    return gst_util_uint64_scale_round(static_cast<guint64>(ticks), GST_SECOND, timeScale);
}

}  // namespace

ClipWriter::Frame::Frame(GstBufferPtr buffer, const GstMapInfo& map, const GstVideoInfo& layout) noexcept
    : buffer_(std::move(buffer)), map_(map), mapped_(true) {
    // The plane pointers are offsets into the mapped memory, so they are valid only until release
    // unmaps it.
    const auto plane = [&](int i) { return map.data + GST_VIDEO_INFO_PLANE_OFFSET(&layout, i); };
    const auto stride = [&](int i) { return static_cast<std::size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&layout, i)); };
    planes_ = I420Planes{plane(0), stride(0), plane(1), stride(1), plane(2), stride(2)};
}

ClipWriter::Frame::Frame(Frame&& other) noexcept
    : buffer_(std::move(other.buffer_)),
      map_(other.map_),
      mapped_(std::exchange(other.mapped_, false)),
      planes_(other.planes_) {}

ClipWriter::Frame::~Frame() { release(); }

// Ends the mapping and hands the buffer over. The destructor discards the result, which gives up
// the reference of a frame that was not pushed.
GstBufferPtr ClipWriter::Frame::release() noexcept {
    if (buffer_ && mapped_) gst_buffer_unmap(buffer_.get(), &map_);
    mapped_ = false;
    return std::move(buffer_);
}

std::shared_ptr<ClipWriter> ClipWriter::open(ClipFile file, const Settings& settings) {
    if (settings.width <= 0 || settings.height <= 0 || settings.timeScale == 0 || settings.maxFrameRate <= 0) {
        return nullptr;
    }
    if (!ensureGstreamer()) return nullptr;
    // From here the writer owns the file; its destructor removes it.
    auto writer = std::make_shared<ClipWriter>(Key(), std::move(file), settings);
    if (!writer->build() || !writer->start()) return nullptr;
    return writer;
}

ClipWriter::ClipWriter(Key, ClipFile file, const Settings& settings)
    : file_(std::move(file)), settings_(settings) {}

ClipWriter::~ClipWriter() {
    // The sink writes to the file's descriptor, so the pipeline has to be down before that
    // descriptor closes.
    stop();
    file_.remove();
}

bool ClipWriter::build() {
    GstCapsPtr raw(gst_caps_from_string(rawCaps(settings_).c_str()));
    gst_video_info_init(&layout_);
    if (!raw || !gst_video_info_from_caps(&layout_, raw.get())) return false;
    // At 360 x 480 this is 172800 bytes of luma plus two chroma planes of 43200, 259200 in all.
    frameBytes_ = GST_VIDEO_INFO_SIZE(&layout_);

    pipeline_.reset(gst_pipeline_new(nullptr));
    auto source = makeElement("appsrc");
    auto encoder = makeElement("openh264enc");
    auto parser = makeElement("h264parse");
    auto muxer = makeElement("mp4mux");
    auto sink = makeElement("fdsink");
    if (!pipeline_ || !source || !encoder || !parser || !muxer || !sink) return false;

    // The appsrc is handled through its own API; this keeps one reference of our own.
    source_.reset(reinterpret_cast<GstAppSrc*>(gst_object_ref(source.get())));
    gst_app_src_set_caps(source_.get(), raw.get());
    gst_app_src_set_stream_type(source_.get(), GST_APP_STREAM_TYPE_STREAM);
    gst_app_src_set_max_bytes(source_.get(), kQueuedFrames * frameBytes_);
    // push stamps buffers in nanoseconds, which needs the time format. With "block" on, a push
    // into a full queue waits for room.
    gst_util_set_object_arg(G_OBJECT(source.get()), "format", "time");
    gst_util_set_object_arg(G_OBJECT(source.get()), "is-live", "true");
    gst_util_set_object_arg(G_OBJECT(source.get()), "block", settings_.realTime ? "false" : "true");

    gst_util_set_object_arg(G_OBJECT(encoder.get()), "rate-control", "bitrate");
    gst_util_set_object_arg(G_OBJECT(encoder.get()), "bitrate", std::to_string(settings_.averageBitRate).c_str());
    // Fewer mode decisions: much less encoding work on a moving picture, a little less on a
    // still one, at the same picture quality and size.
    gst_util_set_object_arg(G_OBJECT(encoder.get()), "complexity", "low");

    // Using the caller's tick unit in the file keeps times exact: a 60-tick frame lasts 60 units
    // there, without rounding.
    const std::string scale = std::to_string(settings_.timeScale);
    gst_util_set_object_arg(G_OBJECT(muxer.get()), "trak-timescale", scale.c_str());
    gst_util_set_object_arg(G_OBJECT(muxer.get()), "movie-timescale", scale.c_str());

    // fdsink borrows the descriptor and does not close it; file_ stays the owner. The muxer seeks
    // back to complete its headers, so the file must be seekable.
    g_object_set(sink.get(), "fd", file_.fd(), nullptr);
    // Buffers are written as they arrive instead of at their clock times, and the state change
    // does not wait for a first buffer.
    gst_util_set_object_arg(G_OBJECT(sink.get()), "sync", "false");
    gst_util_set_object_arg(G_OBJECT(sink.get()), "async", "false");

    GstElement* chain[] = {source.get(), encoder.get(), parser.get(), muxer.get(), sink.get()};
    for (GstElement* element : chain) {
        // The bin takes over the floating reference; ours goes with the local handle.
        gst_bin_add(GST_BIN(pipeline_.get()), GST_ELEMENT(gst_object_ref(element)));
    }
    // The encoder takes the appsrc's I420 frames as they are.
    if (!gst_element_link_many(source.get(), encoder.get(), parser.get(), muxer.get(), sink.get(), nullptr)) {
        return false;
    }
    bus_.reset(gst_element_get_bus(pipeline_.get()));

    pool_.reset(gst_buffer_pool_new());
    GstStructure* config = gst_buffer_pool_get_config(pool_.get());
    // Two buffers are allocated ahead. Real time caps the pool at 16 (10 queued plus 6); a maximum
    // of 0 means no limit.
    gst_buffer_pool_config_set_params(config, raw.get(), static_cast<guint>(frameBytes_), 2,
                                      settings_.realTime ? kPoolBuffers : 0);
    return bus_ && gst_buffer_pool_set_config(pool_.get(), config) && gst_buffer_pool_set_active(pool_.get(), TRUE);
}

bool ClipWriter::start() {
    // Only an outright failure counts here, as the state change may still be in progress; writing
    // then picks up an error already posted on the bus.
    if (gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) return false;
    return writing();
}

// Polls the bus without waiting. Popping removes the error message, so failed_ has to remember it
// for later calls.
bool ClipWriter::writing() {
    if (failed_ || stopped_) return false;
    GstMessagePtr error(gst_bus_pop_filtered(bus_.get(), GST_MESSAGE_ERROR));
    if (error) failed_ = true;
    return !failed_;
}

std::optional<ClipWriter::Frame> ClipWriter::nextFrame() {
    if (!writing()) return std::nullopt;
    // An appsrc that does not block accepts buffers beyond its byte limit, so the limit is
    // enforced here, before the caller spends time drawing.
    if (settings_.realTime && gst_app_src_get_current_level_bytes(source_.get()) >= kQueuedFrames * frameBytes_) {
        return std::nullopt;
    }
    GstBufferPoolAcquireParams params{};
    // In real time an exhausted pool yields no frame at once, so the calling thread does not wait.
    params.flags = settings_.realTime ? GST_BUFFER_POOL_ACQUIRE_FLAG_DONTWAIT : GST_BUFFER_POOL_ACQUIRE_FLAG_NONE;
    GstBuffer* raw = nullptr;
    if (gst_buffer_pool_acquire_buffer(pool_.get(), &raw, &params) != GST_FLOW_OK || !raw) return std::nullopt;
    GstBufferPtr buffer(raw);
    GstMapInfo map;
    if (!gst_buffer_map(buffer.get(), &map, GST_MAP_WRITE)) return std::nullopt;
    // The planes are laid out for frameBytes_, so writing them into a smaller buffer would run
    // past its end.
    if (map.size < frameBytes_) {
        gst_buffer_unmap(buffer.get(), &map);
        return std::nullopt;
    }
    return Frame(std::move(buffer), map, layout_);
}

bool ClipWriter::push(Frame frame, std::int64_t ticks, std::int64_t durationTicks) {
    // Unmapping comes before every check, so the encoder gets a buffer no longer mapped for
    // writing and each early return drops it.
    GstBufferPtr buffer = frame.release();
    if (!buffer || ticks < 0 || durationTicks < 0 || !writing()) return false;
    GstBuffer* b = buffer.get();
    b->pts = ticksToTime(ticks, settings_.timeScale);
    b->dts = b->pts;
    b->duration = ticksToTime(durationTicks, settings_.timeScale);
    // The push takes over the reference whether or not it succeeds, hence the release from the
    // local handle.
    return gst_app_src_push_buffer(source_.get(), buffer.release()) == GST_FLOW_OK;
}

std::optional<std::vector<std::uint8_t>> ClipWriter::finish(std::chrono::milliseconds timeout) {
    std::optional<std::vector<std::uint8_t>> bytes;
    if (writing() && gst_app_src_end_of_stream(source_.get()) == GST_FLOW_OK) {
        const auto wait = static_cast<GstClockTime>(std::chrono::nanoseconds(timeout).count());
        // End-of-stream reaches the bus only after the muxer has written its closing data through
        // the sink. An error or a timeout leaves the clip incomplete, and no bytes are returned.
        GstMessagePtr message(gst_bus_timed_pop_filtered(
            bus_.get(), wait, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR)));
        const bool completed = message && GST_MESSAGE_TYPE(message.get()) == GST_MESSAGE_EOS;
        // Stopping first means that no element is still writing while the file is read.
        stop();
        if (completed) bytes = readFile();
    }
    // Covers the path that skipped the branch above; after an earlier stop it does nothing.
    stop();
    file_.remove();
    return bytes;
}

void ClipWriter::cancel() noexcept {
    stop();
    file_.remove();
}

void ClipWriter::stop() noexcept {
    if (stopped_) return;
    stopped_ = true;
    // Going to the null state ends the streaming threads and lets the elements drop their buffers
    // before the pool is shut down.
    if (pipeline_) gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    if (pool_) gst_buffer_pool_set_active(pool_.get(), FALSE);
}

std::optional<std::vector<std::uint8_t>> ClipWriter::readFile() const {
    struct stat st {};
    const int fd = file_.fd();
    if (::fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size > kMaxFileBytes) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        // Reading at explicit offsets ignores the descriptor's position, which the sink's writes
        // have moved.
        const ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file ended before the size fstat gave; the partial data is discarded.
        if (n <= 0) return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

}  // namespace kestrovan
