#include "BoardContract.h"
#include "CameraTest.h"

// The capture control's contract on Aravis's in-process fake camera, off the network, at its
// internal trigger of 4 ms.
int main(int argc, char** argv) {
    return runContract(argc, argv, [] {
        camtest::isolate();
        ContractDevice device;
        device.name = QStringLiteral("aravis fake");
        device.ini =
            "[Board]\nBackend=aravis\nCamera=Fake_1\n[Image]\nWidth=256\nHeight=64\n"
            "[Trigger]\nMode=1\n[CycleTime]\nMode=1\nTime=4\n";
        return device;
    });
}
