#pragma once

#include <QString>

// Aravis's discovery interfaces, chosen for the camera about to be opened. Opening an id asks
// every enabled interface, and the GigE Vision one broadcasts a discovery on every network
// interface of the machine: a camera that needs no network must not cause one.
namespace genicam {

// Whether `cameraId` names Aravis's in-process fake camera ("Fake_1", ...).
bool isInProcessFake(const QString& cameraId);

// Whether `cameraId` is an IPv4 address: then only GigE Vision can have it.
bool isAddress(const QString& cameraId);

// Enables exactly the interfaces that can hold `cameraId`: the in-process fake alone for a
// fake id, GigE Vision alone for an address, GigE Vision and USB3 Vision otherwise.
void selectInterfacesFor(const QString& cameraId);

}  // namespace genicam

#include <vector>

namespace genicam {

// One camera as Aravis's discovery lists it.
struct CameraListing {
    QString id;  // what a configuration file's Camera = takes
    QString vendor;
    QString model;
    QString serial;
    QString address;
};

// Every camera the interfaces in `interfaces` see ("Fake", "GigEVision", "USB3Vision"; empty:
// GigE Vision and USB3 Vision, the ones real cameras are on). Only those interfaces are asked.
std::vector<CameraListing> listCameras(const std::vector<QString>& interfaces = {});

}  // namespace genicam
