#include "BoardContract.h"

// The capture control's contract on the simulated board; its LoseEvery and SpoilEvery switches
// stand for a lossy link, NoTrigger for a trigger line without pulses and LostAfter for a
// camera that stops answering.
int main(int argc, char** argv) {
    return runContract(argc, argv, [] {
        ContractDevice device;
        device.name = QStringLiteral("sim");
        device.ini = "[Board]\nBackend=sim\n[Timing]\nFramePeriodMs=3\n";
        device.lossyIni = device.ini + "[Faults]\nLoseEvery=3\nSpoilEvery=5\n[Retry]\nMode=1\n";
        device.stampedFrames = true;
        device.untriggeredIni =
            device.ini + "[Trigger]\nMode=2\nWaitMs=300\n[Faults]\nNoTrigger=1\n";
        // The camera goes silent after a few frames of every run; a one-shot stays within them.
        device.losableIni = device.ini + "[Faults]\nLostAfter=3\n";
        return device;
    });
}
