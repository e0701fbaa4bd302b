/*
 * Captures frames from a V4L2 device node, making its device calls through the V4l2Io object it is
 * given. Opening checks the node and collects the convertible formats, which chooseFormat scores
 * when streaming starts; the driver's final answer then fixes the size and layout stamped on each
 * frame. nextFrame polls the device together with an eventfd, copies the bytes out of a mapped
 * buffer and queues that buffer again, or uses plain reads on nodes that cannot stream. A
 * non-negative fd_ means open, and streaming_ is a second state on top of it that must end before
 * the node closes. infoLock_ guards only info_ and streamFormat_.
 */
#include "KestrovanLive/platform/camera/V4l2Camera.h"

#include "KestrovanLive/platform/camera/CaptureError.h"
#include "KestrovanLive/platform/camera/FrameConverter.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

namespace kestrovan {

namespace {

std::string describeErrno(int error) { return std::strerror(error); }

/// The failure an errno stands for; `streaming`: it came while frames flowed.
CaptureError errorFrom(int error, const std::string& what, bool streaming) {
    using Kind = CaptureError::Kind;
    // Errors not listed below stay general failures.
    Kind kind = Kind::failed;
    switch (error) {
        case EACCES:
        case EPERM: kind = Kind::accessDenied; break;
        case EBUSY: kind = Kind::busy; break;
        case ENOENT:
        case ENXIO: kind = Kind::missing; break;
        // The same errno means a node without a device while opening, but an unplugged device once
        // frames flow.
        case ENODEV: kind = streaming ? Kind::deviceLost : Kind::missing; break;
        case EIO:
        case EPIPE: kind = streaming ? Kind::deviceLost : Kind::failed; break;
        default: break;
    }
    // The errno travels with the exception; startStreaming reads it back to see whether the device
    // is gone.
    return CaptureError(kind, what + ": " + describeErrno(error), error);
}

std::string fixedText(const __u8* text, std::size_t size) {
    const auto* chars = reinterpret_cast<const char*>(text);
    // V4L2 text fields are fixed arrays, so the length is bounded by the array in case no
    // terminating zero is found.
    return std::string(chars, strnlen(chars, size));
}

}  // namespace

V4l2Camera::V4l2Camera(std::shared_ptr<V4l2Io> io, std::string path, double frameRate, FrameRotation rotation)
    : io_(std::move(io)),
      path_(std::move(path)),
      frameRate_(frameRate > 0 ? frameRate : 30),
      rotation_(rotation),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // Until readInfo has asked the driver, the path stands in for the names.
    info_.uniqueID = path_;
    info_.localizedName = path_;
    info_.modelID = path_;
    info_.deviceType = "ExternalCamera";
}

V4l2Camera::~V4l2Camera() { close(); }

CaptureDeviceInfo V4l2Camera::probe(const std::shared_ptr<V4l2Io>& io, const std::string& path) {
    V4l2Camera camera(io, path, 30, FrameRotation::none);
    // Opened without claiming, so a camera that another program is streaming from can still be
    // described.
    camera.openNode(false);
    CaptureDeviceInfo info = camera.info();
    camera.close();
    return info;
}

CaptureDeviceInfo V4l2Camera::info() const {
    // Returned as a copy made under the lock, since opening the node on another thread may replace
    // the strings.
    std::lock_guard guard(infoLock_);
    return info_;
}

std::optional<V4l2Camera::StreamFormat> V4l2Camera::streamFormat() const {
    std::lock_guard guard(infoLock_);
    return streamFormat_;
}

int V4l2Camera::xioctl(unsigned long request, void* argument) const { return io_->ioctl(fd_, request, argument); }

void V4l2Camera::open() { openNode(true); }

void V4l2Camera::openNode(bool claim) {
    // An open node is left as it is: its formats are not read again and it is not claimed again.
    if (fd_ >= 0) return;
    // O_NONBLOCK makes reads and dequeues report EAGAIN instead of blocking after a poll, and
    // O_CLOEXEC keeps the device out of child processes.
    const int fd = io_->open(path_, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw errorFrom(errno, "cannot open " + path_, false);
    // Stored at once because xioctl uses fd_ and the catch block closes it.
    fd_ = fd;
    try {
        v4l2_capability capability{};
        if (xioctl(VIDIOC_QUERYCAP, &capability) < 0) {
            throw CaptureError(CaptureError::Kind::unsupported, path_ + " is not a V4L2 device", errno);
        }
        // capabilities covers the whole physical device, device_caps just this node. Without the
        // distinction, a webcam's metadata node would pass for a capture node.
        const std::uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                                    : capability.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & (V4L2_CAP_STREAMING | V4L2_CAP_READWRITE))) {
            throw CaptureError(CaptureError::Kind::unsupported, path_ + " does not capture video");
        }
        // Mapped buffers are preferred; read() serves only nodes that lack streaming.
        readIo_ = !(caps & V4L2_CAP_STREAMING);
        formats_ = convertibleFormats();
        if (formats_.empty()) {
            throw CaptureError(CaptureError::Kind::unsupported, path_ + " offers no pixel format the engine reads");
        }
        readInfo(capability);
        if (claim) {
            // Setting the current format claims the device: a node another program streams
            // from refuses with EBUSY.
            v4l2_format format{};
            format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (xioctl(VIDIOC_G_FMT, &format) == 0 && xioctl(VIDIOC_S_FMT, &format) < 0 && errno == EBUSY) {
                throw errorFrom(EBUSY, path_ + " is in use", false);
            }
        }
    } catch (...) {
        // Resets fd_, so a failed open can simply be repeated.
        closeNode();
        throw;
    }
}

void V4l2Camera::readInfo(const v4l2_capability& capability) {
    // Filled in locally and moved in at the end, so the lock is not held during device calls.
    CaptureDeviceInfo info;
    info.uniqueID = path_;
    info.localizedName = fixedText(capability.card, sizeof capability.card);
    info.modelID = info.localizedName;
    const std::string bus = fixedText(capability.bus_info, sizeof capability.bus_info);
    // USB drivers report a bus such as "usb-0000:00:14.0-1"; any other prefix, for example
    // "platform:", counts as built in.
    info.deviceType = bus.starts_with("usb-") ? "ExternalCamera" : "BuiltInCamera";
    v4l2_control orientation{};
    orientation.id = V4L2_CID_CAMERA_ORIENTATION;
    // A device without this control, or one reporting another orientation, keeps the default
    // position.
    if (xioctl(VIDIOC_G_CTRL, &orientation) == 0) {
        if (orientation.value == V4L2_CAMERA_ORIENTATION_FRONT) info.position = CameraPosition::front;
        if (orientation.value == V4L2_CAMERA_ORIENTATION_BACK) info.position = CameraPosition::back;
    }
    std::lock_guard guard(infoLock_);
    info_ = std::move(info);
}

std::vector<std::uint32_t> V4l2Camera::convertibleFormats() const {
    std::vector<std::uint32_t> formats;
    // The first refused index ends the list; the limit of 64 stops the loop for a driver that
    // never refuses.
    for (std::uint32_t index = 0; index < 64; ++index) {
        v4l2_fmtdesc description{};
        description.index = index;
        description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(VIDIOC_ENUM_FMT, &description) < 0) break;
        if (canConvertPixelFormat(description.pixelformat)) formats.push_back(description.pixelformat);
    }
    return formats;
}

void V4l2Camera::closeNode() noexcept {
    if (fd_ < 0) return;
    io_->close(fd_);
    // Marks the node closed, which makes a second call harmless.
    fd_ = -1;
}

void V4l2Camera::close() {
    // Must come first: stopping the stream and freeing the driver's buffers need the open
    // descriptor.
    stopStreaming();
    closeNode();
}

bool V4l2Camera::isOpen() const { return fd_ >= 0; }

bool V4l2Camera::isContinuousAutoFocusSupported() const {
    if (fd_ < 0) return false;
    v4l2_queryctrl query{};
    query.id = V4L2_CID_FOCUS_AUTO;
    // A control that is disabled or read-only counts as unsupported, since setting it would be
    // refused.
    return xioctl(VIDIOC_QUERYCTRL, &query) == 0 && !(query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY));
}

void V4l2Camera::setContinuousAutoFocus() {
    if (!isContinuousAutoFocusSupported()) return;
    v4l2_control control{};
    control.id = V4L2_CID_FOCUS_AUTO;
    control.value = 1;
    // The result is ignored: focus is a wish, and capture goes on without it.
    xioctl(VIDIOC_S_CTRL, &control);
}

std::optional<std::int32_t> V4l2Camera::exposureChoice() const {
    if (fd_ < 0) return std::nullopt;
    v4l2_queryctrl query{};
    query.id = V4L2_CID_EXPOSURE_AUTO;
    if (xioctl(VIDIOC_QUERYCTRL, &query) < 0 || (query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY))) {
        return std::nullopt;
    }
    // Fully automatic where offered; webcams usually offer the aperture-priority mode,
    // which is automatic exposure time at a fixed aperture.
    for (const std::int32_t mode : {std::int32_t{V4L2_EXPOSURE_AUTO}, std::int32_t{V4L2_EXPOSURE_APERTURE_PRIORITY}}) {
        // The range alone is not enough, because menus can have gaps. A webcam with range 0 to 3
        // that offers just 1 and 3 lets mode 0 (automatic) through here, refuses it in QUERYMENU,
        // and so ends up with 3 (aperture priority).
        if (mode < query.minimum || mode > query.maximum) continue;
        v4l2_querymenu item{};
        item.id = V4L2_CID_EXPOSURE_AUTO;
        item.index = static_cast<std::uint32_t>(mode);
        if (xioctl(VIDIOC_QUERYMENU, &item) == 0) return mode;
    }
    return std::nullopt;
}

bool V4l2Camera::isContinuousAutoExposureSupported() const { return exposureChoice().has_value(); }

void V4l2Camera::setContinuousAutoExposure() {
    const auto mode = exposureChoice();
    if (!mode) return;
    v4l2_control control{};
    control.id = V4L2_CID_EXPOSURE_AUTO;
    control.value = *mode;
    xioctl(VIDIOC_S_CTRL, &control);
}

double V4l2Camera::fastestRate(std::uint32_t fourcc, int width, int height, bool& known) const {
    // Stays false when the driver lists no usable interval, which lets the caller tell an unknown
    // rate from a slow one.
    known = false;
    double fastest = 0;
    for (std::uint32_t index = 0; index < 64; ++index) {
        v4l2_frmivalenum interval{};
        interval.index = index;
        interval.pixel_format = fourcc;
        interval.width = static_cast<std::uint32_t>(width);
        interval.height = static_cast<std::uint32_t>(height);
        if (xioctl(VIDIOC_ENUM_FRAMEINTERVALS, &interval) < 0) break;
        // Intervals are seconds per frame, so the shortest one is the fastest: 1/30 becomes 30
        // frames per second. For a stepwise range that is its minimum.
        const v4l2_fract shortest =
            interval.type == V4L2_FRMIVAL_TYPE_DISCRETE ? interval.discrete : interval.stepwise.min;
        // Skips a zero numerator, which would divide by zero.
        if (shortest.numerator > 0) {
            known = true;
            fastest = std::max(fastest, static_cast<double>(shortest.denominator) / shortest.numerator);
        }
        // A stepwise or continuous range is described by a single entry, so there is nothing
        // further to ask for.
        if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
    }
    return fastest;
}

V4l2Camera::Choice V4l2Camera::chooseFormat(FrameSize preferred) const {
    // A double, so the difference of areas below can go negative before std::abs.
    const double preferredArea = static_cast<double>(preferred.width) * preferred.height;
    std::optional<Choice> best;
    std::tuple<int, double, int> bestScore{};
    for (const std::uint32_t fourcc : formats_) {
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = static_cast<std::uint32_t>(preferred.width);
        format.fmt.pix.height = static_cast<std::uint32_t>(preferred.height);
        format.fmt.pix.pixelformat = fourcc;
        format.fmt.pix.field = V4L2_FIELD_ANY;
        if (xioctl(VIDIOC_TRY_FMT, &format) < 0) {
            // Without TRY_FMT the device adjusts the preferred size itself when it is set.
            format.fmt.pix.width = static_cast<std::uint32_t>(preferred.width);
            format.fmt.pix.height = static_cast<std::uint32_t>(preferred.height);
            format.fmt.pix.pixelformat = fourcc;
        }
        // TRY_FMT may answer with a different format; that one is judged in its own turn if it is
        // in formats_.
        if (format.fmt.pix.pixelformat != fourcc) continue;
        const Choice choice{fourcc, static_cast<int>(format.fmt.pix.width), static_cast<int>(format.fmt.pix.height)};
        bool known = false;
        const double fastest = fastestRate(fourcc, choice.width, choice.height, known);
        // The 5 % margin lets 29.97 pass for 30 (the limit is 28.5). A device that does not tell
        // its rates gets the benefit of the doubt.
        const bool reaches = !known || fastest >= frameRate_ * 0.95;
        // Compared left to right, lower is better: rate first, then closeness in area, then format
        // rank. At 1280 x 720 and 30 wanted, YUYV at 10 scores (1, 0, ...) and loses to MJPG at 30
        // with (0, 0, ...), although YUYV ranks better. Closeness counts pixels: 640 x 480 is
        // 614400 away, 1920 x 1080 is 1152000 away, so the smaller one wins.
        const std::tuple<int, double, int> score{reaches ? 0 : 1,
                                                 std::abs(static_cast<double>(choice.width) * choice.height - preferredArea),
                                                 pixelFormatRank(fourcc)};
        // The strict comparison keeps the format the driver listed first when scores are equal.
        if (!best || score < bestScore) {
            best = choice;
            bestScore = score;
        }
    }
    if (!best) throw CaptureError(CaptureError::Kind::unsupported, path_ + " offers no pixel format the engine reads");
    return *best;
}

void V4l2Camera::askFrameRate() {
    v4l2_streamparm parameters{};
    parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Drivers that cannot set a frame interval are left alone.
    if (xioctl(VIDIOC_G_PARM, &parameters) < 0 || !(parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME)) return;
    parameters.parm.capture.timeperframe.numerator = 1000;
    // The fraction is time per frame, scaled by 1000 to keep three decimals: 29.97 becomes
    // 1000/29970 seconds.
    parameters.parm.capture.timeperframe.denominator = static_cast<std::uint32_t>(std::lround(frameRate_ * 1000));
    xioctl(VIDIOC_S_PARM, &parameters);  // a device that keeps its own rate is left to it
}

void V4l2Camera::startStreaming(FrameSize preferred) {
    if (streaming_) return;
    openNode(true);
    std::uint64_t drained = 0;
    // A wake from before this start would end the first nextFrame at once. Reading an eventfd
    // resets its counter, and the next read then fails and ends the loop.
    while (::read(wake_.get(), &drained, sizeof drained) > 0) {
    }
    try {
        const Choice choice = chooseFormat(preferred);
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = static_cast<std::uint32_t>(choice.width);
        format.fmt.pix.height = static_cast<std::uint32_t>(choice.height);
        format.fmt.pix.pixelformat = choice.fourcc;
        format.fmt.pix.field = V4L2_FIELD_ANY;
        if (xioctl(VIDIOC_S_FMT, &format) < 0) throw errorFrom(errno, "cannot set the format of " + path_, false);
        // The driver may adjust what was asked for, so its answer is checked again before sizes
        // are narrowed to int.
        if (!canConvertPixelFormat(format.fmt.pix.pixelformat) || format.fmt.pix.width == 0 ||
            format.fmt.pix.height == 0 || format.fmt.pix.width > 16384 || format.fmt.pix.height > 16384) {
            throw CaptureError(CaptureError::Kind::unsupported, path_ + " set a format the engine cannot read");
        }
        // Taken from the driver's answer, not from choice, because the frames will have this
        // layout.
        fourcc_ = format.fmt.pix.pixelformat;
        width_ = static_cast<int>(format.fmt.pix.width);
        height_ = static_cast<int>(format.fmt.pix.height);
        bytesPerLine_ = format.fmt.pix.bytesperline;
        sizeImage_ = format.fmt.pix.sizeimage;
        // Asked after the format is set and before streaming starts, as the possible rates depend
        // on format and size.
        askFrameRate();
        if (!readIo_) {
            // Queues every buffer before STREAMON, so the driver has somewhere to put the first
            // frames.
            mapBuffers();
            v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            if (xioctl(VIDIOC_STREAMON, &type) < 0) throw errorFrom(errno, "cannot start streaming from " + path_, false);
        } else if (sizeImage_ == 0 || sizeImage_ > (std::size_t{1} << 28)) {
            // Read mode allocates sizeImage_ bytes per frame, so zero or more than 256 MiB is
            // refused.
            throw CaptureError(CaptureError::Kind::unsupported, path_ + " gave no usable frame size");
        }
    } catch (const CaptureError& error) {
        // Unmaps whatever mapBuffers had mapped before the failure.
        releaseBuffers();
        // A vanished device leaves a dead descriptor; closing it makes the next start open the
        // path afresh. After other errors the node stays open.
        if (error.errnoValue() == ENODEV) closeNode();
        throw;
    }
    streaming_ = true;
    sequence_ = 0;
    std::lock_guard guard(infoLock_);
    streamFormat_ = StreamFormat{fourcc_, width_, height_};
}

void V4l2Camera::mapBuffers() {
    v4l2_requestbuffers request{};
    request.count = bufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (xioctl(VIDIOC_REQBUFS, &request) < 0) throw errorFrom(errno, "cannot get buffers from " + path_, false);
    // The driver may grant a different number than asked for and writes it back into count, which
    // the loop below follows.
    if (request.count == 0) throw CaptureError(CaptureError::Kind::failed, path_ + " gave no buffers");
    // Reserved before the first mapping, so recording a mapped buffer cannot fail for lack of
    // memory and lose it.
    buffers_.reserve(request.count);
    for (std::uint32_t index = 0; index < request.count; ++index) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        if (xioctl(VIDIOC_QUERYBUF, &buffer) < 0) throw errorFrom(errno, "cannot query a buffer of " + path_, false);
        void* start = io_->mmap(buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
        if (start == MAP_FAILED) throw errorFrom(errno, "cannot map a buffer of " + path_, false);
        // Recorded before it is queued, so that releaseBuffers also unmaps it if queueing fails.
        buffers_.push_back({start, buffer.length});
        if (xioctl(VIDIOC_QBUF, &buffer) < 0) throw errorFrom(errno, "cannot queue a buffer of " + path_, false);
    }
}

void V4l2Camera::releaseBuffers() noexcept {
    // Unmapped before the request for zero buffers below, because drivers may refuse to free
    // buffers that are still mapped.
    for (const Buffer& buffer : buffers_) io_->munmap(buffer.start, buffer.length);
    const bool hadBuffers = !buffers_.empty();
    buffers_.clear();
    if (hadBuffers && fd_ >= 0) {
        v4l2_requestbuffers request{};
        request.count = 0;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        xioctl(VIDIOC_REQBUFS, &request);
    }
}

std::optional<RawFrame> V4l2Camera::nextFrame() {
    if (!streaming_) return std::nullopt;
    for (;;) {
        // There is no timeout, so without a frame or an error only the eventfd ends the wait.
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_.get(), POLLIN, 0}};
        if (io_->poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw errorFrom(errno, "cannot wait for " + path_, true);
        }
        // Looked at before the device, so a wake wins over a waiting frame. The counter is left
        // unread, and later calls return none as well until the next start.
        if (fds[1].revents & POLLIN) return std::nullopt;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            throw CaptureError(CaptureError::Kind::deviceLost, path_ + " stopped delivering", ENODEV);
        }
        if (!(fds[0].revents & POLLIN)) continue;

        RawFrame frame;
        frame.fourcc = fourcc_;
        frame.width = width_;
        frame.height = height_;
        frame.bytesPerLine = bytesPerLine_;
        if (readIo_) {
            frame.bytes.resize(sizeImage_);
            const ssize_t got = io_->read(fd_, frame.bytes.data(), frame.bytes.size());
            if (got < 0) {
                // Readiness can turn out to be false or a signal can interrupt; both go back to
                // waiting.
                if (errno == EAGAIN || errno == EINTR) continue;
                throw errorFrom(errno, "cannot read from " + path_, true);
            }
            // Cut to what arrived; a short read leaves a short frame, for which convertFrame
            // returns none.
            frame.bytes.resize(static_cast<std::size_t>(got));
        } else {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (xioctl(VIDIOC_DQBUF, &buffer) < 0) {
                if (errno == EAGAIN || errno == EINTR) continue;
                throw errorFrom(errno, "cannot take a frame from " + path_, true);
            }
            // The index is checked too, since it selects the mapping to read from.
            const bool damaged = (buffer.flags & V4L2_BUF_FLAG_ERROR) != 0 || buffer.index >= buffers_.size();
            if (!damaged) {
                const Buffer& mapped = buffers_[buffer.index];
                // Zero bytes used is taken as a full buffer, and a larger count is cut to the
                // mapping: 700000 reported for a 614400 byte buffer copies 614400.
                const std::size_t used = buffer.bytesused ? std::min<std::size_t>(buffer.bytesused, mapped.length)
                                                          : mapped.length;
                const auto* start = static_cast<const std::uint8_t*>(mapped.start);
                frame.bytes.assign(start, start + used);
            }
            // Returned even when damaged, or the driver would run out of buffers. The copy above
            // must come first, as the driver may overwrite the memory from here on.
            if (xioctl(VIDIOC_QBUF, &buffer) < 0) throw errorFrom(errno, "cannot give a buffer back to " + path_, true);
            if (damaged) continue;
        }
        // Skipped frames get no number, so damaged ones leave no gap in the sequence.
        frame.sequence = sequence_++;
        frame.captured = std::chrono::steady_clock::now();
        return frame;
    }
}

void V4l2Camera::wake() {
    const std::uint64_t one = 1;
    // The write fails only when the counter is full, and then a wake is already pending, so the
    // result does not matter.
    [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
}

void V4l2Camera::stopStreaming() {
    if (!streaming_) return;
    streaming_ = false;
    if (!readIo_ && fd_ >= 0) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // STREAMOFF takes all buffers back from the driver, so it comes before they are unmapped.
        // The node itself stays open.
        xioctl(VIDIOC_STREAMOFF, &type);
    }
    releaseBuffers();
    std::lock_guard guard(infoLock_);
    streamFormat_.reset();
}

}  // namespace kestrovan
