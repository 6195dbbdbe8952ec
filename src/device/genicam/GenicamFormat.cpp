/*
 * Holds the one table that ties a camera pixel format's name and code to its layout in memory and
 * to its packing, and uses it for lookups, frame sizes and copying. A caller finds the row for the
 * camera's format code, sizes the incoming frame with it and then has the frame copied or unpacked
 * into the image memory. The names for messages come from the same rows. The table is constant, so
 * pointers and spans into it stay valid for the whole run.
 */
#include <arv.h>

#include "device/genicam/GenicamFormat.h"

#include "device/genicam/GenicamUnpack.h"

#include <QStringList>
#include <algorithm>
#include <cstring>

namespace genicam {
namespace {
// Aravis 0.8 names the Bayer variants of these two but not the mono ones.
constexpr std::uint32_t kMono10p = 0x010A0046u;
constexpr std::uint32_t kMono12p = 0x010C0047u;

// The order of the rows matters. The configuration file's PixelFormat choice is an index into this
// table, and a layout with several rows needs its unpacked one first, because the lookup by layout
// takes the first match: Mono12 stands before Mono12p and Mono12Packed.
constexpr CameraFormat kFormats[] = {
    {"Mono8", ARV_PIXEL_FORMAT_MONO_8, PixelFormat::Mono8, Packing::None},
    {"RGB8", ARV_PIXEL_FORMAT_RGB_8_PACKED, PixelFormat::Rgb24, Packing::None},
    {"Mono10", ARV_PIXEL_FORMAT_MONO_10, PixelFormat::Mono10, Packing::None},
    {"Mono10p", kMono10p, PixelFormat::Mono10, Packing::Mono10p},
    {"Mono10Packed", ARV_PIXEL_FORMAT_MONO_10_PACKED, PixelFormat::Mono10, Packing::Mono10Packed},
    {"Mono12", ARV_PIXEL_FORMAT_MONO_12, PixelFormat::Mono12, Packing::None},
    {"Mono12p", kMono12p, PixelFormat::Mono12, Packing::Mono12p},
    {"Mono12Packed", ARV_PIXEL_FORMAT_MONO_12_PACKED, PixelFormat::Mono12, Packing::Mono12Packed},
    {"Mono16", ARV_PIXEL_FORMAT_MONO_16, PixelFormat::Mono16, Packing::None},
};
}  // namespace

std::span<const CameraFormat> cameraFormats() {
    return kFormats;
}

const CameraFormat* cameraFormat(std::uint32_t code) {
    const auto* found = std::find_if(std::begin(kFormats), std::end(kFormats),
                                     [&](const CameraFormat& f) { return f.code == code; });
    return found == std::end(kFormats) ? nullptr : found;
}

// Packed formats have their own size rules; the others take the memory layout's bytes per pixel,
// as camera and memory agree there. 1000 pixels of Mono16 at 2 bytes each make 2000 bytes.
std::size_t cameraFrameBytes(const CameraFormat& format, std::size_t pixels) {
    switch (format.packing) {
        case Packing::Mono10p:
            return mono10pBytes(pixels);
        case Packing::Mono12p:
            return mono12pBytes(pixels);
        case Packing::Mono10Packed:
            return mono10PackedBytes(pixels);
        case Packing::Mono12Packed:
            return mono12PackedBytes(pixels);
        case Packing::None:
            break;
    }
    return pixels * std::size_t(FrameFormat{1, 1, format.memory}.bytesPerPixel());
}

// The buffers must not overlap, as the unpacked case is a plain memcpy. With no packing, input and
// output have the same size, so cameraFrameBytes also gives the number of bytes written.
void toMemory(const CameraFormat& format, const std::uint8_t* in, std::size_t pixels,
              std::uint8_t* out) {
    switch (format.packing) {
        case Packing::Mono10p:
            return unpackMono10p(in, pixels, out);
        case Packing::Mono12p:
            return unpackMono12p(in, pixels, out);
        case Packing::Mono10Packed:
            return unpackMono10Packed(in, pixels, out);
        case Packing::Mono12Packed:
            return unpackMono12Packed(in, pixels, out);
        case Packing::None:
            std::memcpy(out, in, cameraFrameBytes(format, pixels));
            return;
    }
}

QString acceptedNames() {
    QStringList names;
    for (const CameraFormat& format : kFormats) {
        names << QLatin1String(format.name);
    }
    return names.join(QStringLiteral(", "));
}

// The search result is used without an end check, so a layout passed here must have a row in
// kFormats. Adding a PixelFormat that cameras can deliver means adding its row too.
QString formatName(PixelFormat format) {
    // The first camera format of a layout is its unpacked one.
    const auto* found = std::find_if(std::begin(kFormats), std::end(kFormats),
                                     [&](const CameraFormat& f) { return f.memory == format; });
    return QLatin1String(found->name);
}

QString formatName(std::uint32_t genicamFormat) {
    const CameraFormat* known = cameraFormat(genicamFormat);
    // An unknown code is padded to eight digits, so 255 reads "0x000000ff".
    return known ? QLatin1String(known->name)
                 : QStringLiteral("0x%1").arg(genicamFormat, 8, 16, QLatin1Char('0'));
}

}  // namespace genicam
