#include <arv.h>

#include "CameraTest.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstring>
#include <numeric>

namespace camtest {
namespace {
bool isolated = false;
bool privateNetwork = false;

bool bringLoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
}

// A user namespace first where the process is not root, so that it may own a network one.
bool enterPrivateNetwork() {
    if (unshare(CLONE_NEWNET) == 0) {
        return bringLoopbackUp();
    }
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
        return bringLoopbackUp();
    }
    return false;
}
}  // namespace

void isolate() {
    privateNetwork = enterPrivateNetwork();
    arv_disable_interface("GigEVision");
    arv_disable_interface("USB3Vision");
    arv_enable_interface("Fake");
    isolated = true;
}

bool hasPrivateNetwork() {
    return privateNetwork;
}

GenicamSettings fakeCamera() {
    if (!isolated) {
        qFatal("camera suites start with HLD_CAMERA_TEST_MAIN (camtest::isolate)");
    }
    GenicamSettings settings;
    settings.camera = QStringLiteral("Fake_1");
    return settings;
}

double meanOf(const std::vector<std::uint8_t>& pixels) {
    if (pixels.empty()) {
        return 0;
    }
    return double(std::accumulate(pixels.begin(), pixels.end(), quint64(0))) / pixels.size();
}

}  // namespace camtest
