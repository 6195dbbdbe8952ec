#include <arv.h>

#include "BoardContract.h"
#include "CameraTest.h"

#include <memory>

namespace {
// Aravis's GigE Vision fake camera on the private namespace's loopback, for the whole suite.
struct GvFake {
    GvFake(const char* address, double lostRatio)
        : fake(ARV_GV_FAKE_CAMERA(g_object_new(ARV_TYPE_GV_FAKE_CAMERA, "interface-name", address,
                                               "serial-number", "GV01", "gvsp-lost-ratio",
                                               lostRatio, nullptr))) {}
    ~GvFake() { g_object_unref(fake); }
    ArvGvFakeCamera* fake;
};

}  // namespace

// The capture control's contract over GigE Vision, on loopback inside a private network
// namespace only; skipped where none can be made.
int main(int argc, char** argv) {
    std::unique_ptr<GvFake> camera;

    return runContract(argc, argv, [&] {
        camtest::isolate();
        if (!camtest::hasPrivateNetwork()) {
            qInfo("skipped: no private network namespace can be made here");
            return ContractDevice{};
        }
        camera = std::make_unique<GvFake>(camtest::kGvFakeAddress, 0.0);
        const QByteArray rest =
            "\n[Image]\nWidth=256\nHeight=64\n[Trigger]\nMode=1\n[CycleTime]\nMode=1\nTime=20\n";
        ContractDevice device;
        device.name = QStringLiteral("aravis gige vision fake");
        device.ini = QByteArray("[Board]\nBackend=aravis\nCamera=") + camtest::kGvFakeAddress +
                     rest + "[Retry]\nMode=3\n";
        // The same camera losing three packets in a hundred: with about a dozen packets a
        // frame, nearly a third of the frames arrive incomplete, so thirty frames without one
        // is out of reach (0.7^30), and the largest retry keeps the run going through them.
        device.lossyIni = QByteArray("[Board]\nBackend=aravis\nCamera=") + camtest::kGvFakeAddress +
                          rest + "[Retry]\nMode=255\n";
        device.exactMissed = false;
        device.setLossy = [&camera](bool lossy) {
            g_object_set(camera->fake, "gvsp-lost-ratio", lossy ? 0.03 : 0.0, nullptr);
        };
        // Without software triggers the camera waits for ever in mode 2.
        device.untriggeredIni = QByteArray("[Board]\nBackend=aravis\nCamera=") +
                                camtest::kGvFakeAddress +
                                "\n[Image]\nWidth=256\nHeight=64\n[Trigger]\nMode=2\n"
                                "Source=Software\nWaitMs=300\n";
        // The camera goes away as a killed camera process does: its sockets close, nothing
        // answers.
        device.losableIni = device.ini;
        device.loseDevice = [&camera] { camera.reset(); };
        device.reviveDevice = [&camera] {
            if (!camera) {
                camera = std::make_unique<GvFake>(camtest::kGvFakeAddress, 0.0);
            }
        };
        return device;
    });
}
