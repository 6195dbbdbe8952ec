/*
 * Prints one tab-separated line on stdout for each camera the asked interfaces report; a build
 * without Aravis gives an error and kDevice instead.
 */
#include "RecordCommand.h"

#include <QStringList>
#include <cstdio>

#if HLD_WITH_ARAVIS
#include "device/genicam/GenicamSystem.h"
#endif

int runCameras(const CliCommand& command) {
#if HLD_WITH_ARAVIS
    const std::vector<genicam::CameraListing> cameras = genicam::listCameras(command.interfaces);
    for (const genicam::CameraListing& c : cameras) {
        const QStringList fields{c.id, c.vendor, c.model, c.serial, c.address};
        std::fputs(qPrintable(fields.join(u'\t') + u'\n'), stdout);
    }
    // Finding nothing is no failure: the note goes to stderr, stdout stays empty and the exit code
    // is still kDone.
    if (cameras.empty()) {
        std::fputs("hld42-cli: no camera found\n", stderr);
    }
    return CliExit::kDone;
#else
    (void)command;
    std::fputs("hld42-cli: this build has no camera backend (built without Aravis)\n", stderr);
    return CliExit::kDevice;
#endif
}
