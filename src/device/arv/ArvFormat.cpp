/*
 * Maps two GenICam pixel format codes to memory layouts, and turns layouts and codes into names.
 */
#include <arv.h>

#include "device/arv/ArvFormat.h"

namespace arv {

std::optional<PixelFormat> toolFormat(std::uint32_t genicamFormat) {
    switch (genicamFormat) {
        case ARV_PIXEL_FORMAT_MONO_8:
            return PixelFormat::Mono8;
        case ARV_PIXEL_FORMAT_RGB_8_PACKED:
            return PixelFormat::Rgb24;
        default:
            return std::nullopt;
    }
}

const char* genicamName(PixelFormat format) {
    return format == PixelFormat::Rgb24 ? "RGB8" : "Mono8";
}

QString formatName(PixelFormat format) {
    return QLatin1String(genicamName(format));
}

QString formatName(std::uint32_t genicamFormat) {
    const std::optional<PixelFormat> known = toolFormat(genicamFormat);
    // Eight digits with leading zeros show the code at its full 32-bit width: 0x1080009 is printed
    // as 0x01080009.
    return known ? formatName(*known)
                 : QStringLiteral("0x%1").arg(genicamFormat, 8, 16, QLatin1Char('0'));
}

}  // namespace arv
