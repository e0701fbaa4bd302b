/*
 * Plays the part of the kernel for camera tests: the code under test makes its usual V4l2Io calls,
 * while the test decides when frames arrive and what fails. A node is a lasting description under
 * a path, and open() creates a separate descriptor state for it, backed by a real eventfd so that
 * the system's poll() works on it. Streaming follows the V4L2 order of S_FMT, REQBUFS, QUERYBUF
 * with mmap, QBUF and STREAMON; produce() then fills queued buffers and DQBUF hands them out. One
 * mutex guards the shared state, and changes are announced so that waitFor() can check its
 * condition again.
 */
#pragma once
// A fake V4L2 driver behind the `V4l2Io` seam: nodes with chosen capabilities, formats and
// controls; frames produced when the test says; refusals, busy nodes and unplugging.

#include "KestrovanLive/platform/camera/V4l2Io.h"

#include <linux/videodev2.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kestrovan::camera_testing {

/// One pixel format a fake node offers: the sizes it has and one frame rate for all.
struct FakeFormat {
    // A node needs at least one format and a format at least one size, because open() and adjust()
    // take the first of each without checking.
    std::uint32_t fourcc = V4L2_PIX_FMT_YUYV;
    std::vector<std::pair<int, int>> sizes{{640, 480}};
    double fps = 30;
};

/// What a fake node is.
struct FakeNode {
    /// open() fails with this errno (0: it opens).
    int openErrno = 0;
    std::string card = "Fake Webcam";
    std::string bus = "usb-0000:00:14.0-1";
    // Leaving out V4L2_CAP_STREAMING makes descriptors of this node use read() instead of mapped
    // buffers.
    std::uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    std::vector<FakeFormat> formats{FakeFormat{}};
    /// Another program streams from it: S_FMT and REQBUFS fail with EBUSY.
    bool busy = false;
    // Whether VIDIOC_QUERYCTRL knows the automatic-focus control; without it the query fails with
    // EINVAL.
    bool focusAuto = true;
    /// The automatic-exposure menu has the aperture-priority entry (UVC webcams' kind).
    bool exposureAuto = true;
    /// V4L2_CID_CAMERA_ORIENTATION, when the node has it.
    std::optional<int> orientation;
};

/// The bytes of one produced frame, for the node's current format and the frame's number.
using FrameContent = std::function<std::vector<std::uint8_t>(std::uint32_t fourcc, int width, int height,
                                                             std::uint64_t sequence)>;

/// A grey YUYV frame whose level tells its number: Y = 16 + 7 x number mod 220.
inline std::vector<std::uint8_t> greyYuyv(std::uint32_t, int width, int height, std::uint64_t sequence) {
    // The result stays within 16 to 235, the usual range of video luma. Frame 0 gives 16, frame 1
    // gives 23, and frame 32 wraps: 224 mod 220 = 4, so 20.
    const auto y = static_cast<std::uint8_t>(16 + (sequence * 7) % 220);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        bytes[i] = y;
        // 128 is neutral chroma, which makes the picture grey; in YUYV each luma byte is followed
        // by a chroma byte.
        bytes[i + 1] = 128;
    }
    return bytes;
}

class FakeV4l2 final : public V4l2Io {
public:
    static constexpr std::chrono::seconds kWaitLimit{20};

    ~FakeV4l2() override {
        // Closes the eventfds of descriptors the code under test left open, so one test does not
        // leak them into the next.
        for (auto& [fd, open] : fds_) ::close(fd);
    }

    void addNode(const std::string& path, FakeNode node = {}) {
        std::lock_guard guard(lock_);
        // Adding a path again replaces the node, which also resets its open count and plugs it
        // back in.
        nodes_[path] = Node{std::move(node)};
    }

    /// Changes a node's description (for the next open or ioctl).
    void editNode(const std::string& path, const std::function<void(FakeNode&)>& edit) {
        std::lock_guard guard(lock_);
        // The edit runs with the lock held, so it must not call back into the fake, which would
        // deadlock. A path that was never added makes at() throw.
        edit(nodes_.at(path).spec);
    }

    void setContent(FrameContent content) {
        std::lock_guard guard(lock_);
        // The function is later called from produce() under the lock, so it must not use the fake
        // either.
        content_ = std::move(content);
    }

    /// Fills `count` queued buffers of every streaming descriptor of `path` with frames
    /// (read I/O: queues them for read()); frames for which no buffer is queued are lost,
    /// as a driver loses them. `damaged`: flagged as errors.
    void produce(const std::string& path, int count = 1, bool damaged = false) {
        std::lock_guard guard(lock_);
        for (auto& [fd, open] : fds_) {
            if (open.path != path || !(open.streaming || open.readIo)) continue;
            for (int i = 0; i < count; ++i) {
                // The number advances even when the frame is then lost, so a gap in the content
                // shows the loss. One counter serves all nodes and descriptors.
                const std::uint64_t sequence = produced_++;
                std::vector<std::uint8_t> bytes = content_(open.fourcc, open.width, open.height, sequence);
                if (open.readIo) {
                    open.readable.push_back(std::move(bytes));
                } else {
                    const auto free = std::find_if(open.buffers.begin(), open.buffers.end(),
                                                   [](const Buffer& b) { return b.queued; });
                    // A lost frame skips the eventfd write below as well, which keeps the
                    // eventfd's count equal to the frames that can be fetched.
                    if (free == open.buffers.end()) continue;
                    free->queued = false;
                    // Content longer than the buffer is cut, and shorter content is reported with
                    // its own length through bytesused.
                    const std::size_t used = std::min(bytes.size(), free->memory.size());
                    std::copy_n(bytes.begin(), used, free->memory.begin());
                    free->used = used;
                    free->damaged = damaged;
                    // Buffers are handed out in the order they were filled, which need not be the
                    // order of their indexes.
                    open.filled.push_back(static_cast<std::uint32_t>(free - open.buffers.begin()));
                }
                const std::uint64_t one = 1;
                // Adds one to the eventfd, so poll() reports the descriptor readable until each
                // waiting frame has been fetched.
                [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
            }
        }
        changed_.notify_all();
    }

    /// The node vanishes: it leaves the node list, open() fails with ENOENT and every
    /// descriptor on it fails (poll reports POLLERR, ioctls ENODEV).
    void unplug(const std::string& path) {
        std::lock_guard guard(lock_);
        nodes_.at(path).unplugged = true;
        for (auto& [fd, open] : fds_) {
            if (open.path != path) continue;
            open.dead = true;
            const std::uint64_t one = 1;
            // Wakes a poll() that is already blocked on the descriptor. Nothing takes this count
            // away again, since ioctl() and read() fail first on a dead descriptor, so later polls
            // return at once too.
            [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
        }
        changed_.notify_all();
    }

    void plugBack(const std::string& path) {
        std::lock_guard guard(lock_);
        // Descriptors from before the unplugging stay dead; the node has to be opened again.
        nodes_.at(path).unplugged = false;
    }

    // Records.

    int opens(const std::string& path) const {
        std::lock_guard guard(lock_);
        // Counts refused attempts too, but not those that failed with ENOENT. The path must have
        // been added, or at() throws.
        return nodes_.at(path).opens;
    }
    int openDescriptors() const {
        std::lock_guard guard(lock_);
        return static_cast<int>(fds_.size());
    }
    int dequeued() const {
        std::lock_guard guard(lock_);
        // Counts frames fetched through DQBUF and through read() alike, over all nodes.
        return dequeued_;
    }
    int polls() const {
        std::lock_guard guard(lock_);
        // Counted before the wait begins, so a value of n means the nth poll has been entered, not
        // that it has returned.
        return polls_;
    }
    int mapped() const {
        std::lock_guard guard(lock_);
        // Together with unmapped(), lets a test check that as many buffers were released as were
        // mapped.
        return mapped_;
    }
    int unmapped() const {
        std::lock_guard guard(lock_);
        return unmapped_;
    }
    /// The value last set for a control, if any.
    std::optional<std::int32_t> control(std::uint32_t id) const {
        std::lock_guard guard(lock_);
        const auto it = controls_.find(id);
        if (it == controls_.end()) return std::nullopt;
        return it->second;
    }
    /// The last format set with S_FMT: fourcc, width, height.
    std::optional<std::tuple<std::uint32_t, int, int>> lastFormat() const {
        std::lock_guard guard(lock_);
        // Holds the format after adjustment, which can differ from the one the caller asked for.
        return lastFormat_;
    }
    /// The last frame interval asked with S_PARM (numerator, denominator).
    std::optional<std::pair<std::uint32_t, std::uint32_t>> lastInterval() const {
        std::lock_guard guard(lock_);
        return lastInterval_;
    }
    bool streaming(const std::string& path) const {
        std::lock_guard guard(lock_);
        return std::any_of(fds_.begin(), fds_.end(),
                           [&](const auto& entry) { return entry.second.path == path && entry.second.streaming; });
    }

    /// Waits until `done()` holds, re-checked after every poll, dequeue, stream change and
    /// produce; false after the safety limit.
    bool waitFor(const std::function<bool()>& done) {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, kWaitLimit, [&] {
            // The condition usually calls getters such as polls(), which take the same
            // non-recursive lock, so it has to be released around the call.
            lock.unlock();
            const bool ok = done();
            lock.lock();
            return ok;
        });
    }

    // V4l2Io.

    int open(const std::string& path, int) override {
        std::lock_guard guard(lock_);
        const auto it = nodes_.find(path);
        if (it == nodes_.end() || it->second.unplugged) return fail(ENOENT);
        // Counted before the refusal below, so a test can see that a refusing node was tried.
        ++it->second.opens;
        if (it->second.spec.openErrno) return fail(it->second.spec.openErrno);
        // EFD_SEMAPHORE makes each read take exactly one from the count, matching one frame.
        // EFD_NONBLOCK lets the draining loop in STREAMOFF end instead of blocking on an empty
        // count.
        const int fd = ::eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC);
        Open open;
        open.path = path;
        const FakeFormat& first = it->second.spec.formats.front();
        open.fourcc = first.fourcc;
        // A new descriptor starts with the node's first format and size, which VIDIOC_G_FMT
        // reports until S_FMT changes them.
        open.width = first.sizes.front().first;
        open.height = first.sizes.front().second;
        open.readIo = !(it->second.spec.caps & V4L2_CAP_STREAMING);
        fds_[fd] = std::move(open);
        return fd;
    }

    int close(int fd) override {
        std::lock_guard guard(lock_);
        // Dropping the entry also frees its buffers, so pointers obtained from mmap() end here.
        if (fds_.erase(fd) == 0) return fail(EBADF);
        ::close(fd);
        changed_.notify_all();
        return 0;
    }

    int ioctl(int fd, unsigned long request, void* argument) override {
        std::lock_guard guard(lock_);
        const auto it = fds_.find(fd);
        if (it == fds_.end()) return fail(EBADF);
        Open& open = it->second;
        // Checked before any request is handled, so after an unplug even STREAMOFF and freeing the
        // buffers fail, and the caller's clean-up has to cope with that.
        if (open.dead) return fail(ENODEV);
        const FakeNode& node = nodes_.at(open.path).spec;
        const int result = handle(fd, open, node, request, argument);
        // Announced after failed requests too, because a test may wait for an attempt and not just
        // for a success.
        changed_.notify_all();
        return result;
    }

    void* mmap(std::size_t length, int, int, int fd, off_t offset) override {
        std::lock_guard guard(lock_);
        const auto it = fds_.find(fd);
        // The offset names a buffer and is not a position in memory: QUERYBUF gives index x 4096,
        // so 8192 means buffer 2 even though a buffer is far larger than a page. The length must
        // match the buffer exactly.
        const auto index = static_cast<std::size_t>(offset / kPage);
        if (it == fds_.end() || index >= it->second.buffers.size() || it->second.buffers[index].memory.size() != length) {
            errno = EINVAL;
            return MAP_FAILED;
        }
        ++mapped_;
        // Points straight into the buffer's vector, so it holds only until REQBUFS replaces or
        // clears the buffers or the descriptor is closed.
        return it->second.buffers[index].memory.data();
    }

    int munmap(void*, std::size_t) override {
        std::lock_guard guard(lock_);
        // Just a count; the memory belongs to the buffer and stays until that is freed.
        ++unmapped_;
        return 0;
    }

    int poll(pollfd* fds, nfds_t count, int timeoutMs) override {
        {
            std::lock_guard guard(lock_);
            ++polls_;
            changed_.notify_all();
        }
        // Waits without the lock; otherwise produce() and unplug() could not run to end the wait.
        // Descriptors that are not the fake's own pass through to the system unchanged.
        const int ready = ::poll(fds, count, timeoutMs);
        std::lock_guard guard(lock_);
        for (nfds_t i = 0; i < count; ++i) {
            const auto it = fds_.find(fds[i].fd);
            // The eventfd itself would only report readable, so the error state of a vanished
            // device is put in its place.
            if (it != fds_.end() && it->second.dead) fds[i].revents = POLLERR;
        }
        return ready;
    }

    ssize_t read(int fd, void* buffer, std::size_t length) override {
        std::lock_guard guard(lock_);
        const auto it = fds_.find(fd);
        if (it == fds_.end()) return fail(EBADF);
        Open& open = it->second;
        if (open.dead) return fail(ENODEV);
        if (open.readable.empty()) return fail(EAGAIN);
        const std::vector<std::uint8_t> bytes = std::move(open.readable.front());
        open.readable.pop_front();
        std::uint64_t drained = 0;
        // Takes one from the count for the frame just removed, so poll() stops reporting it.
        [[maybe_unused]] const auto got = ::read(fd, &drained, sizeof drained);
        // A buffer that is too short loses the rest of the frame, because the frame has already
        // left the queue.
        const std::size_t n = std::min(length, bytes.size());
        std::memcpy(buffer, bytes.data(), n);
        ++dequeued_;
        changed_.notify_all();
        return static_cast<ssize_t>(n);
    }

    std::vector<std::string> deviceNodes() override {
        std::lock_guard guard(lock_);
        std::vector<std::string> paths;
        for (const auto& [path, node] : nodes_) {
            // Paths come in the map's text order, so /dev/video10 would be listed before
            // /dev/video2. Nodes that refuse to open are listed as well.
            if (!node.unplugged) paths.push_back(path);
        }
        return paths;
    }

private:
    static constexpr off_t kPage = 4096;

    // A buffer goes round in a circle: QBUF marks it queued, produce() fills it and puts its index
    // in the filled list, DQBUF hands it to the caller, and it can be filled again only after
    // another QBUF.
    struct Buffer {
        std::vector<std::uint8_t> memory;
        bool queued = false;
        std::size_t used = 0;
        bool damaged = false;
    };
    // The state of one descriptor. Streaming uses the buffers and the filled list, while read I/O
    // uses the readable frames; which of the two applies is settled at open().
    struct Open {
        std::string path;
        std::uint32_t fourcc = 0;
        int width = 0;
        int height = 0;
        bool readIo = false;
        bool streaming = false;
        bool dead = false;
        std::vector<Buffer> buffers;
        std::deque<std::uint32_t> filled;
        std::deque<std::vector<std::uint8_t>> readable;
    };
    struct Node {
        FakeNode spec;
        bool unplugged = false;
        int opens = 0;
    };

    static int fail(int error) {
        // Follows the system call convention of errno plus -1. mmap() sets errno itself because
        // its failure value is MAP_FAILED.
        errno = error;
        return -1;
    }

    static std::size_t frameBytes(std::uint32_t fourcc, int width, int height) {
        // Widened before multiplying so the product is not computed in int. For 640x480 YUYV this
        // gives 307200 pixels and 614400 bytes.
        const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        switch (fourcc) {
            case V4L2_PIX_FMT_YUYV:
            case V4L2_PIX_FMT_UYVY: return pixels * 2;
            case V4L2_PIX_FMT_MJPEG: return pixels * 2;  // room for any JPEG of the size
            default: return pixels * 4;
        }
    }

    static std::uint32_t bytesPerLine(std::uint32_t fourcc, int width) {
        switch (fourcc) {
            case V4L2_PIX_FMT_YUYV:
            case V4L2_PIX_FMT_UYVY: return static_cast<std::uint32_t>(width) * 2;
            // Compressed data has no fixed line length, so the stride is reported as 0.
            case V4L2_PIX_FMT_MJPEG: return 0;
            default: return static_cast<std::uint32_t>(width) * 4;
        }
    }

    /// The format and size nearest the asked ones, as a driver adjusts them.
    static void adjust(const FakeNode& node, v4l2_pix_format& pix) {
        const auto format = std::find_if(node.formats.begin(), node.formats.end(),
                                         [&](const FakeFormat& f) { return f.fourcc == pix.pixelformat; });
        // A format the node lacks is replaced by its first one instead of being refused, so
        // callers have to read back what they got.
        const FakeFormat& chosen = format != node.formats.end() ? *format : node.formats.front();
        // Sizes are compared by area. Asked for 800x600 (480000), a node with 640x480 (307200) and
        // 1280x720 (921600) gives 640x480, as 172800 is less than 441600. On a tie the size listed
        // first stays.
        const auto want = static_cast<long long>(pix.width) * pix.height;
        auto best = chosen.sizes.front();
        for (const auto& size : chosen.sizes) {
            if (std::llabs(static_cast<long long>(size.first) * size.second - want) <
                std::llabs(static_cast<long long>(best.first) * best.second - want)) {
                best = size;
            }
        }
        pix.pixelformat = chosen.fourcc;
        pix.width = static_cast<std::uint32_t>(best.first);
        pix.height = static_cast<std::uint32_t>(best.second);
        pix.field = V4L2_FIELD_NONE;
        pix.bytesperline = bytesPerLine(chosen.fourcc, best.first);
        // REQBUFS sizes its buffers with the same function, so the size announced here is the size
        // that gets mapped.
        pix.sizeimage = static_cast<std::uint32_t>(frameBytes(chosen.fourcc, best.first, best.second));
    }

    // Answers one request. The caller holds the lock and has checked that the descriptor is alive,
    // so this must not call the fake's public methods.
    int handle(int fd, Open& open, const FakeNode& node, unsigned long request, void* argument) {
        switch (request) {
            case VIDIOC_QUERYCAP: {
                auto* cap = static_cast<v4l2_capability*>(argument);
                *cap = {};
                // Copying at most one byte less than the field keeps the final zero from the
                // clearing above, so long names are cut but stay terminated.
                std::strncpy(reinterpret_cast<char*>(cap->driver), "fake", sizeof cap->driver - 1);
                std::strncpy(reinterpret_cast<char*>(cap->card), node.card.c_str(), sizeof cap->card - 1);
                std::strncpy(reinterpret_cast<char*>(cap->bus_info), node.bus.c_str(), sizeof cap->bus_info - 1);
                // V4L2_CAP_DEVICE_CAPS tells the caller that device_caps is filled in and
                // describes this very node.
                cap->capabilities = node.caps | V4L2_CAP_DEVICE_CAPS;
                cap->device_caps = node.caps;
                return 0;
            }
            case VIDIOC_ENUM_FMT: {
                auto* description = static_cast<v4l2_fmtdesc*>(argument);
                // EINVAL is how V4L2 ends an enumeration; callers raise the index from 0 until
                // they meet it.
                if (description->index >= node.formats.size()) return fail(EINVAL);
                description->pixelformat = node.formats[description->index].fourcc;
                return 0;
            }
            // Changes neither the descriptor nor the records, and works on a busy node too.
            case VIDIOC_TRY_FMT: adjust(node, static_cast<v4l2_format*>(argument)->fmt.pix); return 0;
            case VIDIOC_S_FMT: {
                if (node.busy) return fail(EBUSY);
                // As with a real driver, the format cannot change under a running stream;
                // STREAMOFF has to come first.
                if (open.streaming) return fail(EBUSY);
                auto& pix = static_cast<v4l2_format*>(argument)->fmt.pix;
                adjust(node, pix);
                open.fourcc = pix.pixelformat;
                open.width = static_cast<int>(pix.width);
                open.height = static_cast<int>(pix.height);
                lastFormat_ = std::tuple{pix.pixelformat, open.width, open.height};
                return 0;
            }
            case VIDIOC_G_FMT: {
                auto& pix = static_cast<v4l2_format*>(argument)->fmt.pix;
                pix.pixelformat = open.fourcc;
                pix.width = static_cast<std::uint32_t>(open.width);
                pix.height = static_cast<std::uint32_t>(open.height);
                // Run on the current format to fill in the stride and image size, which the
                // descriptor does not store.
                adjust(node, pix);
                return 0;
            }
            case VIDIOC_ENUM_FRAMEINTERVALS: {
                auto* interval = static_cast<v4l2_frmivalenum*>(argument);
                // Each size has a single interval, so the enumeration ends at index 1.
                if (interval->index != 0) return fail(EINVAL);
                for (const FakeFormat& format : node.formats) {
                    if (format.fourcc != interval->pixel_format) continue;
                    for (const auto& size : format.sizes) {
                        if (static_cast<std::uint32_t>(size.first) != interval->width ||
                            static_cast<std::uint32_t>(size.second) != interval->height) {
                            continue;
                        }
                        interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
                        // An interval is the inverse of the rate. The factor of 1000 keeps
                        // fractions: 30 fps gives 1000/30000 and 7.5 fps gives 1000/7500.
                        interval->discrete = {1000, static_cast<std::uint32_t>(format.fps * 1000)};
                        return 0;
                    }
                }
                return fail(EINVAL);
            }
            case VIDIOC_G_PARM: {
                auto* parameters = static_cast<v4l2_streamparm*>(argument);
                parameters->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
                return 0;
            }
            case VIDIOC_S_PARM: {
                const auto& frame = static_cast<v4l2_streamparm*>(argument)->parm.capture.timeperframe;
                // Only recorded: the pace of frames is set by the test's calls to produce().
                lastInterval_ = std::pair{frame.numerator, frame.denominator};
                return 0;
            }
            case VIDIOC_QUERYCTRL: {
                auto* query = static_cast<v4l2_queryctrl*>(argument);
                if (query->id == V4L2_CID_FOCUS_AUTO && node.focusAuto) {
                    query->type = V4L2_CTRL_TYPE_BOOLEAN;
                    query->minimum = 0;
                    query->maximum = 1;
                    query->flags = 0;
                    return 0;
                }
                if (query->id == V4L2_CID_EXPOSURE_AUTO && node.exposureAuto) {
                    query->type = V4L2_CTRL_TYPE_MENU;
                    query->minimum = 0;
                    // The range 0 to 3 has holes, since QUERYMENU accepts just entries 1 and 3, so
                    // a caller has to ask about an entry before using it.
                    query->maximum = 3;
                    query->flags = 0;
                    return 0;
                }
                return fail(EINVAL);
            }
            case VIDIOC_QUERYMENU: {
                auto* item = static_cast<v4l2_querymenu*>(argument);
                // Manual (1) and aperture priority (3), as UVC webcams offer them.
                if (item->id == V4L2_CID_EXPOSURE_AUTO && node.exposureAuto && (item->index == 1 || item->index == 3)) {
                    return 0;
                }
                return fail(EINVAL);
            }
            case VIDIOC_G_CTRL: {
                auto* control = static_cast<v4l2_control*>(argument);
                // The orientation is the one control that can be read back here; values written
                // with S_CTRL are seen through control().
                if (control->id == V4L2_CID_CAMERA_ORIENTATION && node.orientation) {
                    control->value = *node.orientation;
                    return 0;
                }
                return fail(EINVAL);
            }
            case VIDIOC_S_CTRL: {
                const auto* control = static_cast<v4l2_control*>(argument);
                // Stored by id alone, whichever node it was set on and whether or not QUERYCTRL
                // offers the control.
                controls_[control->id] = control->value;
                return 0;
            }
            case VIDIOC_REQBUFS: {
                auto* asked = static_cast<v4l2_requestbuffers*>(argument);
                if (asked->count == 0) {
                    // A count of 0 frees the buffers, so any pointer mapped from them must no
                    // longer be used.
                    open.buffers.clear();
                    open.filled.clear();
                    return 0;
                }
                if (node.busy) return fail(EBUSY);
                // A driver may grant fewer buffers than asked: a request for 8 comes back as 4,
                // and the caller has to go by the returned count.
                asked->count = std::min<std::uint32_t>(asked->count, 4);
                open.buffers.assign(asked->count, Buffer{});
                // Sized for the format of this moment, so S_FMT has to come before REQBUFS.
                for (Buffer& buffer : open.buffers) buffer.memory.resize(frameBytes(open.fourcc, open.width, open.height));
                return 0;
            }
            case VIDIOC_QUERYBUF: {
                auto* buffer = static_cast<v4l2_buffer*>(argument);
                if (buffer->index >= open.buffers.size()) return fail(EINVAL);
                buffer->length = static_cast<std::uint32_t>(open.buffers[buffer->index].memory.size());
                buffer->m.offset = static_cast<std::uint32_t>(buffer->index * kPage);
                return 0;
            }
            case VIDIOC_QBUF: {
                const auto* buffer = static_cast<v4l2_buffer*>(argument);
                if (buffer->index >= open.buffers.size()) return fail(EINVAL);
                // Until this is set produce() passes the buffer over, so a caller that never
                // queues its buffers gets no frames.
                open.buffers[buffer->index].queued = true;
                return 0;
            }
            case VIDIOC_DQBUF: {
                // EAGAIN means that no frame is ready, as on a non-blocking device, and not that
                // the stream has failed.
                if (open.filled.empty()) return fail(EAGAIN);
                auto* buffer = static_cast<v4l2_buffer*>(argument);
                const std::uint32_t index = open.filled.front();
                open.filled.pop_front();
                std::uint64_t drained = 0;
                // Takes one from the eventfd's count for the one frame removed, so frames still
                // waiting keep the descriptor readable.
                [[maybe_unused]] const auto got = ::read(fd, &drained, sizeof drained);
                buffer->index = index;
                buffer->bytesused = static_cast<std::uint32_t>(open.buffers[index].used);
                // A damaged frame is still dequeued and counted; it is up to the caller to see the
                // flag and to queue the buffer again.
                buffer->flags = open.buffers[index].damaged ? V4L2_BUF_FLAG_ERROR : 0;
                ++dequeued_;
                return 0;
            }
            case VIDIOC_STREAMON: open.streaming = true; return 0;
            case VIDIOC_STREAMOFF: {
                open.streaming = false;
                open.filled.clear();
                // Stopping takes all buffers back from the driver, so they have to be queued again
                // before a restart can deliver frames.
                for (Buffer& buffer : open.buffers) buffer.queued = false;
                std::uint64_t drained = 0;
                // Empties the count left by unfetched frames; otherwise the first poll after a
                // restart would report a frame that is not there. The loop ends when the
                // non-blocking read fails on zero.
                while (::read(fd, &drained, sizeof drained) > 0) {
                }
                return 0;
            }
            // ENOTTY is the usual answer to a request the device does not know.
            default: return fail(ENOTTY);
        }
    }

    // Mutable so that the const getters can lock it. It is not recursive, so no method may call
    // another locking method while holding it.
    mutable std::mutex lock_;
    std::condition_variable changed_;
    // Entries are never erased, even by unplug(), so a path held by an open descriptor can always
    // be looked up.
    std::map<std::string, Node> nodes_;
    std::map<int, Open> fds_;
    FrameContent content_ = greyYuyv;
    std::uint64_t produced_ = 0;
    int dequeued_ = 0;
    int polls_ = 0;
    int mapped_ = 0;
    int unmapped_ = 0;
    std::map<std::uint32_t, std::int32_t> controls_;
    std::optional<std::tuple<std::uint32_t, int, int>> lastFormat_;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> lastInterval_;
};

}  // namespace kestrovan::camera_testing
