#pragma once

#include "device/genicam/GenicamSettings.h"

#include <QString>
#include <QTest>

// What every camera suite shares. Camera tests never leave the machine: the process moves into
// a private network namespace with only the loopback interface up (where it may: root or a
// user namespace), and Aravis's GigE Vision and USB3 Vision interfaces are disabled before it
// does anything, so even a GigE Vision discovery has nowhere to go.
namespace camtest {

// Done once, before the test object exists, by the main macros below.
void isolate();
// Whether the process could make its private network namespace.
bool hasPrivateNetwork();

// Settings that open Aravis's in-process fake camera. Stops the run when isolate() has not run
// first, so a suite cannot forget it.
GenicamSettings fakeCamera();

// While it lives, every in-process fake camera opened describes itself without `feature`: the
// fake's own GenICam description with that name changed wherever it stands, so the rest of the
// camera works as before and only that feature is missing.
class FakeCameraLacking {
  public:
    explicit FakeCameraLacking(const QString& feature);
    ~FakeCameraLacking();
    FakeCameraLacking(const FakeCameraLacking&) = delete;
    FakeCameraLacking& operator=(const FakeCameraLacking&) = delete;

  private:
    QString path_;
};

// A camera suite's executable started with HLD_TEST_HOLD_CAMERA=<id> in its environment is a
// holder, not a suite: it opens that camera, starts it streaming to a stream of its own, prints
// "streaming" and waits to be killed, as a program that dies mid-run would. It runs in the
// network namespace of the suite that started it. Returns whether this process was a holder
// (and then only when the camera would not stream).
bool holdCameraIfAsked();
inline constexpr const char* kHoldCameraVariable = "HLD_TEST_HOLD_CAMERA";

// The loopback address the GigE Vision fake listens on, inside the private namespace.
inline constexpr const char* kGvFakeAddress = "127.0.0.1";

// The mean pixel value of a frame.
double meanOf(const std::vector<std::uint8_t>& pixels);

}  // namespace camtest

// A QtTest main for camera suites on the in-process fake.
#define HLD_CAMERA_TEST_MAIN(TestObject) \
    QTEST_MAIN_WRAPPER(TestObject, camtest::isolate(); QTEST_MAIN_SETUP())

// A QtTest main for suites on the GigE Vision fake: they need the private namespace and are
// skipped (CTest's SKIP_RETURN_CODE 77) where none can be made.
#define HLD_NETWORK_CAMERA_TEST_MAIN(TestObject)                                        \
    QTEST_MAIN_WRAPPER(                                                                 \
        TestObject, if (camtest::holdCameraIfAsked()) { return 1; } camtest::isolate(); \
        if (!camtest::hasPrivateNetwork()) {                                            \
            qInfo("skipped: no private network namespace can be made here");            \
            return 77;                                                                  \
        } QTEST_MAIN_SETUP())
