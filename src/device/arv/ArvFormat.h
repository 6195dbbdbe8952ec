#pragma once

#include "device/FrameImage.h"

#include <QString>
#include <cstdint>
#include <optional>

// The camera pixel formats the tool takes, and their frame layout in an image memory.
namespace arv {

// The memory's layout for a GenICam pixel format code; nullopt for one the tool cannot hold.
std::optional<PixelFormat> toolFormat(std::uint32_t genicamFormat);

// The GenICam name of the camera's format for the tool's layout ("Mono8", "RGB8").
const char* genicamName(PixelFormat format);

QString formatName(PixelFormat format);
// A GenICam pixel format code by name where the tool knows it, else in hexadecimal.
QString formatName(std::uint32_t genicamFormat);

}  // namespace arv
