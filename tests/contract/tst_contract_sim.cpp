#include "BoardContract.h"

// The capture control's contract on the simulated board; its LoseEvery and SpoilEvery switches
// stand for a lossy link.
int main(int argc, char** argv) {
    return runContract(argc, argv, [] {
        ContractDevice device;
        device.name = QStringLiteral("sim");
        device.ini = "[Board]\nBackend=sim\n[Timing]\nFramePeriodMs=3\n";
        device.lossyIni = device.ini + "[Faults]\nLoseEvery=3\nSpoilEvery=5\n[Retry]\nMode=1\n";
        device.stampedFrames = true;
        return device;
    });
}
