#pragma once

#include "device/FrameImage.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <span>

// The camera pixel formats the tool takes, and how their frames reach an image memory.
namespace genicam {

// How a camera's frame becomes the memory's frame.
enum class Packing {
    None,  // the memory's layout already: copied as it is
    // GenICam's bit packing, least significant bit first.
    Mono10p,
    Mono12p,
    // GigE Vision's older packing, 3 bytes per 2 pixels.
    Mono10Packed,
    Mono12Packed,
};

struct CameraFormat {
    const char* name;    // the GenICam name (the camera's PixelFormat entry)
    std::uint32_t code;  // the GenICam pixel format code
    PixelFormat memory;  // the layout in the image memory
    Packing packing;
};

// Every camera format the tool takes, in the order `[Image] PixelFormat` lists them.
std::span<const CameraFormat> cameraFormats();
// The camera format of a GenICam pixel format code; null for one the tool cannot hold.
const CameraFormat* cameraFormat(std::uint32_t code);

// The bytes a camera sends for a frame of `pixels` pixels in the format.
std::size_t cameraFrameBytes(const CameraFormat& format, std::size_t pixels);
// Puts a camera frame of `pixels` pixels into the memory's layout at `out` (2 bytes a pixel for
// the deep formats), unpacking packed formats. `in` holds at least cameraFrameBytes() bytes.
void toMemory(const CameraFormat& format, const std::uint8_t* in, std::size_t pixels,
              std::uint8_t* out);

// The names of the camera formats, "Mono8, RGB8, ...", for a message.
QString acceptedNames();
// The GenICam name of a memory layout ("Mono8", "RGB8", "Mono12").
QString formatName(PixelFormat format);
// A GenICam pixel format code by name where the tool knows it, else in hexadecimal.
QString formatName(std::uint32_t genicamFormat);

}  // namespace genicam
