// The host's own X server: it comes up on a free display, takes clients, and goes when
// the host does.

#include "examples/host/XvfbServer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrovan::host {
namespace {

/// Whether an X client can connect to `display` (":N") on its local socket.
bool accepts(const std::string& display) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + display.substr(1);
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

TEST(XvfbServerTest, TwoServersComeUpSideBySideAndGoWhenDestroyed) {
    std::string first, second;
    {
        const XvfbServer a(XvfbServer::Options{});
        const XvfbServer b(XvfbServer::Options{.width = 640, .height = 480});
        first = a.display();
        second = b.display();
        ASSERT_EQ(first.front(), ':');
        EXPECT_NE(first, second);
        EXPECT_TRUE(accepts(first));
        EXPECT_TRUE(accepts(second));
    }
    EXPECT_FALSE(accepts(first));
    EXPECT_FALSE(accepts(second));
}

TEST(XvfbServerTest, AMissingServerIsAnError) {
    EXPECT_THROW(XvfbServer(XvfbServer::Options{.executable = "/nonexistent/Xvfb"}), XvfbError);
}

}  // namespace
}  // namespace kestrovan::host
