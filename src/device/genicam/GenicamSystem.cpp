#include <arv.h>

#include "device/genicam/GenicamObject.h"
#include "device/genicam/GenicamSystem.h"

#include <arpa/inet.h>

namespace genicam {

void unrefObject(void* object) {
    if (object) {
        g_object_unref(object);
    }
}

bool isInProcessFake(const QString& cameraId) {
    return cameraId.startsWith(QStringLiteral("Fake_"));
}

bool isAddress(const QString& cameraId) {
    in_addr address{};
    return inet_pton(AF_INET, cameraId.toLatin1().constData(), &address) == 1;
}

void selectInterfacesFor(const QString& cameraId) {
    const bool fake = isInProcessFake(cameraId);
    const bool address = isAddress(cameraId);
    const auto use = [](const char* id, bool on) {
        if (on) {
            arv_enable_interface(id);
        } else {
            arv_disable_interface(id);
        }
    };
    use("Fake", fake);
    use("GigEVision", !fake);
    use("USB3Vision", !fake && !address);
}

}  // namespace genicam
