/*
 * Imitates a capture device in user space by answering V4L2 calls itself and using a periodic
 * timer descriptor as the device handle. A client opens the node, negotiates through ioctl, polls
 * the timer and then reads, which draws one frame straight into its buffer. The size and rate are
 * fixed at construction, so negotiation reads only constants and needs no lock. One mutex guards
 * the open descriptors and the counters, and a second one serialises drawing.
 */
#include "examples/photo/PhotoCameraIo.h"

#include <linux/videodev2.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

namespace kestrovan::photo {

namespace {

int fail(int error) {
    errno = error;
    return -1;
}

constexpr std::uint32_t kFourcc = V4L2_PIX_FMT_ABGR32;  // bytes B, G, R, A
// Read/write without streaming, so a client has to fetch frames with read() instead of mapped
// buffers.
constexpr std::uint32_t kCaps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE;

// Writes at most size - 1 bytes, padding with zeros that far, and leaves the last byte as it was.
void copyText(__u8* to, std::size_t size, const char* text) {
    std::strncpy(reinterpret_cast<char*>(to), text, size - 1);
}

}  // namespace

PhotoCameraIo::PhotoCameraIo(std::string node, int width, int height, double frameRate, FrameSource source)
    : node_(std::move(node)),
      width_(width),
      height_(height),
      frameRate_(frameRate > 0 ? frameRate : 30),
      source_(std::move(source)) {}

PhotoCameraIo::~PhotoCameraIo() {
    // Closes the timers that clients left open.
    for (const auto& [fd, unused] : open_) ::close(fd);
}

std::uint64_t PhotoCameraIo::framesDrawn() const {
    std::lock_guard guard(lock_);
    return drawn_;
}

std::uint64_t PhotoCameraIo::framesSkipped() const {
    std::lock_guard guard(lock_);
    return skipped_;
}

// Takes lock_ itself, so it must not be called with the lock held. The answer can be outdated once
// it returns.
bool PhotoCameraIo::isOpen(int fd) const {
    std::lock_guard guard(lock_);
    return open_.contains(fd);
}

// The flags are ignored: the descriptor is non-blocking whatever the caller asks for.
int PhotoCameraIo::open(const std::string& path, int) {
    if (path != node_) return fail(ENOENT);
    const int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) return -1;
    // 30 frames per second gives 33,333,333 ns. The split into seconds and nanoseconds below
    // matters for rates of 1 or less, such as 0.5, which needs 2 s.
    const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(1e9 / frameRate_)));
    itimerspec timer{};
    timer.it_interval.tv_sec = static_cast<time_t>(period.count() / 1'000'000'000);
    timer.it_interval.tv_nsec = static_cast<long>(period.count() % 1'000'000'000);
    // A zero first expiry would leave the timer disarmed, so the first frame falls due one full
    // period after opening.
    timer.it_value = timer.it_interval;
    if (::timerfd_settime(fd, 0, &timer, nullptr) < 0) {
        // Saved first because close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    std::lock_guard guard(lock_);
    open_[fd] = true;
    return fd;
}

int PhotoCameraIo::close(int fd) {
    {
        std::lock_guard guard(lock_);
        // Forgotten before the descriptor is closed: the system may reuse the number at once, and
        // erasing afterwards could drop another thread's new entry. A second close of the same
        // descriptor gets EBADF.
        if (open_.erase(fd) == 0) return fail(EBADF);
    }
    return ::close(fd);
}

int PhotoCameraIo::ioctl(int fd, unsigned long request, void* argument) {
    if (!isOpen(fd)) return fail(EBADF);
    return handle(request, argument);
}

int PhotoCameraIo::handle(unsigned long request, void* argument) const {
    // Overwrites whatever format was requested. At 480 x 640 a row is 1,920 bytes and the image
    // 1,228,800, the same size that read() demands.
    const auto setFormat = [this](v4l2_pix_format& pix) {
        pix.width = static_cast<std::uint32_t>(width_);
        pix.height = static_cast<std::uint32_t>(height_);
        pix.pixelformat = kFourcc;
        pix.field = V4L2_FIELD_NONE;
        pix.bytesperline = static_cast<std::uint32_t>(width_) * 4;
        pix.sizeimage = pix.bytesperline * static_cast<std::uint32_t>(height_);
        pix.colorspace = V4L2_COLORSPACE_SRGB;
    };
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(argument);
            *cap = {};
            copyText(cap->driver, sizeof cap->driver, "kv-photo");
            copyText(cap->card, sizeof cap->card, "Animated photo camera");
            copyText(cap->bus_info, sizeof cap->bus_info, "platform:kv-photo");
            cap->capabilities = kCaps | V4L2_CAP_DEVICE_CAPS;
            cap->device_caps = kCaps;
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto* description = static_cast<v4l2_fmtdesc*>(argument);
            // There is a single format, so index 1 fails, which ends a client's enumeration.
            if (description->index != 0 || description->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
            description->pixelformat = kFourcc;
            copyText(description->description, sizeof description->description, "32-bit BGRA");
            return 0;
        }
        // Trying, setting and getting share one answer because the format can't change.
        case VIDIOC_TRY_FMT:
        case VIDIOC_S_FMT:
        case VIDIOC_G_FMT: {
            auto* format = static_cast<v4l2_format*>(argument);
            if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
            setFormat(format->fmt.pix);
            return 0;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto* interval = static_cast<v4l2_frmivalenum*>(argument);
            if (interval->index != 0 || interval->pixel_format != kFourcc ||
                interval->width != static_cast<std::uint32_t>(width_) ||
                interval->height != static_cast<std::uint32_t>(height_)) {
                return fail(EINVAL);
            }
            interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            // Seconds per frame as a fraction; the factor of 1000 keeps fractional rates, so 29.97
            // becomes 1000/29970.
            interval->discrete = {1000, static_cast<std::uint32_t>(std::lround(frameRate_ * 1000))};
            return 0;
        }
        case VIDIOC_G_PARM:
        case VIDIOC_S_PARM: {
            // The node keeps its own rate, whatever is asked.
            auto* parameters = static_cast<v4l2_streamparm*>(argument);
            parameters->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
            parameters->parm.capture.timeperframe = {1000, static_cast<std::uint32_t>(std::lround(frameRate_ * 1000))};
            return 0;
        }
        case VIDIOC_G_CTRL: {
            auto* control = static_cast<v4l2_control*>(argument);
            if (control->id != V4L2_CID_CAMERA_ORIENTATION) return fail(EINVAL);
            control->value = V4L2_CAMERA_ORIENTATION_FRONT;
            return 0;
        }
        default: return fail(EINVAL);  // no controls, no streaming I/O
    }
}

void* PhotoCameraIo::mmap(std::size_t, int, int, int, off_t) {
    errno = ENODEV;
    return MAP_FAILED;
}

int PhotoCameraIo::munmap(void*, std::size_t) { return fail(EINVAL); }

// The descriptors are real timers, so the system's own poll reports when a frame is due.
int PhotoCameraIo::poll(pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }

ssize_t PhotoCameraIo::read(int fd, void* buffer, std::size_t length) {
    if (!isOpen(fd)) return fail(EBADF);
    const std::size_t frameBytes = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4;
    // Checked before the timer is read, so a buffer that is too small doesn't use up the due
    // frame.
    if (length < frameBytes) return fail(EINVAL);
    std::uint64_t due = 0;
    // The timer returns the number of periods elapsed since the last read and resets it.
    if (::read(fd, &due, sizeof due) != static_cast<ssize_t>(sizeof due)) return -1;  // EAGAIN: no frame yet
    {
        // Separate from lock_, so a slow drawing doesn't hold up open(), close() or the counters.
        std::lock_guard draw(drawLock_);
        source_(std::chrono::steady_clock::now(), static_cast<std::uint8_t*>(buffer),
                static_cast<std::size_t>(width_) * 4);
    }
    std::lock_guard guard(lock_);
    ++drawn_;
    // A successful timer read yields at least 1, so this can't wrap. With 3 periods due, one frame
    // is drawn and 2 are skipped.
    skipped_ += due - 1;
    return static_cast<ssize_t>(frameBytes);
}

std::vector<std::string> PhotoCameraIo::deviceNodes() { return {node_}; }

}  // namespace kestrovan::photo
