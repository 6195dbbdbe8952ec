/*
 * Chooses which of Aravis's discovery interfaces are switched on and lists the cameras they find.
 * The switches are global to Aravis and stay as they were last set, so both the selection for one
 * camera and the listing set all three explicitly, and each call replaces the choice of the one
 * before. It also holds the out-of-line release that the Ref pointers use.
 */
#include <arv.h>

#include "device/genicam/GenicamObject.h"
#include "device/genicam/GenicamSystem.h"

#include <arpa/inet.h>
#include <algorithm>

namespace genicam {

void unrefObject(void* object) {
    // g_object_unref does not accept null, so an empty pointer is passed over here.
    if (object) {
        g_object_unref(object);
    }
}

bool isInProcessFake(const QString& cameraId) {
    return cameraId.startsWith(QStringLiteral("Fake_"));
}

// inet_pton returns 1 only for a complete dotted IPv4 address; a host name or a serial number
// gives 0.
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

std::vector<CameraListing> listCameras(const std::vector<QString>& interfaces) {
    const std::vector<QString> chosen =
        interfaces.empty()
            ? std::vector<QString>{QStringLiteral("GigEVision"), QStringLiteral("USB3Vision")}
            : interfaces;
    // A name in the request that is none of these three has no effect.
    for (const char* id : {"Fake", "GigEVision", "USB3Vision"}) {
        const bool on =
            std::find(chosen.begin(), chosen.end(), QLatin1StringView(id)) != chosen.end();
        if (on) {
            arv_enable_interface(id);
        } else {
            arv_disable_interface(id);
        }
    }
    // The count and the device strings below are read from the list this call builds, so it must
    // come after the switches and before the loop.
    arv_update_device_list();
    const auto text = [](const char* value) { return QString::fromUtf8(value ? value : ""); };
    std::vector<CameraListing> cameras;
    const unsigned count = arv_get_n_devices();
    for (unsigned i = 0; i < count; ++i) {
        cameras.push_back({text(arv_get_device_id(i)), text(arv_get_device_vendor(i)),
                           text(arv_get_device_model(i)), text(arv_get_device_serial_nbr(i)),
                           text(arv_get_device_address(i))});
    }
    return cameras;
}

}  // namespace genicam
