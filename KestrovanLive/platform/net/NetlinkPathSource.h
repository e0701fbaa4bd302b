#pragma once
// The Linux path source: follows rtnetlink and classifies interfaces from sysfs.

#include "KestrovanLive/platform/net/InterfaceClassifier.h"
#include "KestrovanLive/platform/net/PathSource.h"
#include "KestrovanLive/platform/files/UniqueFd.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace kestrovan {

/// Follows the kernel's links and routes. A thread of its own listens on an rtnetlink socket
/// for link, address and route changes; after each burst of changes (coalesced for
/// `settleTime`) it dumps the links and routes on a second socket and reports the path when
/// it differs from the last one reported. Dump answers that do not come from the kernel are
/// ignored. When a dump fails or its answer is malformed, the last path stands and the dump is
/// tried again after `retryTime`; when no rtnetlink socket can be opened, no path is reported.
class NetlinkPathSource final : public PathSource {
public:
    static constexpr std::chrono::milliseconds settleTime{100};
    static constexpr std::chrono::milliseconds retryTime{2000};
    /// Longest wait for one part of a dump answer.
    static constexpr std::chrono::milliseconds answerTimeout{2000};

    explicit NetlinkPathSource(InterfaceClassifier classifier = InterfaceClassifier());
    ~NetlinkPathSource() override;

    NetlinkPathSource(const NetlinkPathSource&) = delete;
    NetlinkPathSource& operator=(const NetlinkPathSource&) = delete;

    /// Linux thread names hold 15 characters; a longer `threadName` is cut to fit.
    void start(std::string threadName, Handler handler) override;
    /// Must not be called from the handler.
    void cancel() override;

    /// One dump of the current links and routes, made on the calling thread; none when the
    /// kernel cannot be asked or answers with malformed messages.
    std::optional<NetworkPath> currentPath() const;

private:
    void run(std::string threadName, Handler handler, int wakeFd);

    InterfaceClassifier classifier_;
    std::mutex mutex_;  // guards thread_ and wake_
    std::thread thread_;
    UniqueFd wake_;
};

}  // namespace kestrovan
