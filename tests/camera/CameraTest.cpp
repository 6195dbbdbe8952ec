/*
 * Prepares a test process to use Aravis's fake cameras without reaching the real network, and
 * gives the suites their shared helpers. isolate() has to run first: it records its results in two
 * process-wide flags, which fakeCamera() and hasPrivateNetwork() read later. The Aravis header
 * stands before the Qt ones because GLib's headers use "signals" as a member name, which Qt
 * defines as a macro.
 */
#include <arv.h>

#include "CameraTest.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <cstdio>
#include <cstring>
#include <numeric>

namespace camtest {
namespace {
bool isolated = false;
bool privateNetwork = false;

// A new network namespace starts with its loopback down. The socket merely gives ioctl something
// to work on; the flags are read first so that IFF_UP is added to those already set.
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
    // With both flags the kernel makes the user namespace first, which gives the process the
    // rights to create the network one. This fails in a process with several threads, so it must
    // come before anything starts one.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0) {
        return bringLoopbackUp();
    }
    return false;
}
}  // namespace

// A missing private network does not stop the run here; the main macros decide whether a suite
// needs it.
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

bool holdCameraIfAsked() {
    const QByteArray id = qgetenv(kHoldCameraVariable);
    if (id.isEmpty()) {
        return false;
    }
    // GigE Vision stays enabled, unlike in isolate(), so the id can name a camera on the network.
    arv_disable_interface("USB3Vision");
    GError* error = nullptr;
    ArvCamera* camera = arv_camera_new(id.constData(), &error);
    ArvStream* stream =
        camera ? arv_camera_create_stream(camera, nullptr, nullptr, &error) : nullptr;
    if (stream) {
        arv_camera_start_acquisition(camera, &error);
    }
    if (error) {
        std::fprintf(stderr, "holder: %s\n", error->message);
        return true;
    }
    std::printf("streaming\n");
    // Output to a pipe is buffered, and this process does not end by itself, so without the flush
    // the waiting suite would not see the line.
    std::fflush(stdout);
    // pause() returns after a handled signal, hence the loop. Camera and stream stay open until
    // the process is killed.
    for (;;) {
        pause();
    }
}

FakeCameraLacking::FakeCameraLacking(const QString& feature) {
    GError* error = nullptr;
    ArvCamera* camera = arv_camera_new(fakeCamera().camera.toUtf8().constData(), &error);
    if (!camera) {
        qFatal("the fake camera does not open: %s", error ? error->message : "");
    }
    size_t size = 0;
    const char* xml = arv_device_get_genicam_xml(arv_camera_get_device(camera), &size);
    // This copies the XML, which belongs to the device and may go away with the camera released
    // next.
    QByteArray description(xml, qsizetype(size));
    g_object_unref(camera);
    const QByteArray name = feature.toUtf8();
    if (!description.contains(name)) {
        qFatal("the fake camera has no feature %s to take away", name.constData());
    }
    // Same length, so nothing else of the description moves.
    QByteArray other = name;
    // Only the last letter changes: "Gain" becomes "GaiQ", and a name ending in Q gets a Z so that
    // it differs too.
    other.back() = other.back() == 'Q' ? 'Z' : 'Q';
    description.replace(name, other);
    // The process id keeps suites running in parallel from sharing a file.
    path_ = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                .filePath(QStringLiteral("hld42-fake-without-%1-%2.xml")
                              .arg(feature)
                              .arg(QCoreApplication::applicationPid()));
    QFile file(path_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(description) != description.size()) {
        qFatal("cannot write %s", qPrintable(path_));
    }
    file.close();
    arv_set_fake_camera_genicam_filename(QFile::encodeName(path_).constData());
}

FakeCameraLacking::~FakeCameraLacking() {
    // Null restores the built-in description. It is reset before the file is removed, so the
    // setting does not point to a missing file.
    arv_set_fake_camera_genicam_filename(nullptr);
    QFile::remove(path_);
}

double meanOf(const std::vector<std::uint8_t>& pixels) {
    if (pixels.empty()) {
        return 0;
    }
    // The 64-bit start value makes the sum 64 bits wide, so large frames do not overflow it.
    // Pixels 1 and 2 give 3 / 2 = 1.5.
    return double(std::accumulate(pixels.begin(), pixels.end(), quint64(0))) / pixels.size();
}

}  // namespace camtest
