#pragma once

#include "GrabStatus.h"
#include "TestFiles.h"

#include "device/BoardCore.h"
#include "device/ImageMemory.h"

#include <QObject>
#include <functional>
#include <memory>

// A device the contract suite runs on, as its configuration file opens it.
struct ContractDevice {
    QString name;
    // Opens the device with frames coming quickly (a few ms apart).
    QByteArray ini;
    // The same device losing frames on purpose, with a retry mode that lets the run go on;
    // empty when the device cannot be told to.
    QByteArray lossyIni;
    // Called with true before the lossy file is opened and with false after its test.
    std::function<void(bool)> setLossy = [](bool) {};
    // Whether the device never misses a frame unasked, so a run's second status value is 0; a
    // network camera under load may let a frame time out now and then.
    bool exactMissed = true;
    // Whether each frame's pixels carry the device's frame number (the simulated board's stamp).
    bool stampedFrames = false;
    // The device in trigger mode 2 with no pulse ever coming and a trigger wait of
    // kTriggerWaitMs; empty when the device cannot be kept from triggering.
    QByteArray untriggeredIni;
    // The device as it is opened for a loss in the middle of a run, and how it is lost and
    // brought back; empty when the device cannot be made to go away.
    QByteArray losableIni;
    std::function<void()> loseDevice = [] {};
    std::function<void()> reviveDevice = [] {};
};

// The trigger wait of ContractDevice::untriggeredIni.
inline constexpr qint32 kTriggerWaitMs = 300;

// What the capture control promises on every backend, as one table of named behaviours: the
// refusals of a closed board, the last error after each operation, the ring rules, the status
// under a 10 ms poller, the final-count rule, a stop and a close in the middle of a run, and
// the record of every frame. Each backend's suite runs it on its own device.
class BoardContract : public QObject {
    Q_OBJECT
  public:
    explicit BoardContract(ContractDevice device) : device_(std::move(device)) {}

  private slots:
    void init();
    void cleanup();

    void closedBoardRefuses_data();
    void closedBoardRefuses();
    void lastErrorFollowsEachOperation();
    void oneShotFillsFrameZero();
    void aRunWrapsTheRing();
    void statusIsCoherentUnderThePoller();
    void grabActiveHoldsUntilTheFinalCount();
    void endingMidRun_data();
    void endingMidRun();
    void recordsFollowTheirFrames();
    void lostFramesShowAsGaps();
    void oneShotWithoutTriggerEnds();
    void lostDeviceFailsFastUntilReopened();

  private:
    void open(const QByteArray& ini);
    qint32 lock(qint32 frames);
    qint32 lastError();
    FrameImage frameAt(qint32 index) const;
    // The status, with its second value 0 where the device may miss a frame unasked.
    GrabStatus status();

    const ContractDevice device_;
    IniFiles files_;
    std::unique_ptr<BoardCore> board_;
    std::unique_ptr<ImageMemory> memory_;
};

// A main for one backend's contract suite: `prepare` runs first (isolating a camera test) and
// gives the device, or an empty name to skip the whole suite (CTest's skip code 77).
int runContract(int argc, char** argv, const std::function<ContractDevice()>& prepare);
