/*
 * Loads a one-sample, 16-bit TIFF through libtiff into plain fields and one flat sample vector,
 * for tests to compare.
 */
#pragma once

#include <tiffio.h>
#include <QFile>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// A TIFF file as libtiff reads it: the tags the tool writes and the samples, row by row.
struct TiffContent {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t samplesPerPixel = 0;
    std::uint16_t photometric = 0;
    std::uint16_t compression = 0;
    std::uint16_t maxSampleValue = 0;
    bool littleEndian = false;
    std::vector<std::uint16_t> samples;
};

// nullopt when libtiff cannot open or read the file.
inline std::optional<TiffContent> readTiff(const QString& path) {
    // Both handlers are global to the process: once cleared, libtiff prints nothing for later
    // calls either.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (tiff == nullptr) {
        return std::nullopt;
    }
    TiffContent c;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &c.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &c.height);
    // The Defaulted calls fill in the standard's default when a tag is absent; the plain ones
    // leave the field at 0.
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &c.bitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &c.samplesPerPixel);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &c.photometric);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &c.compression);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_MAXSAMPLEVALUE, &c.maxSampleValue);
    c.littleEndian = !TIFFIsBigEndian(tiff);
    // Rows are read straight into 16-bit elements, so a scanline must be exactly two bytes per
    // pixel: 640 pixels, 1280 bytes. A longer one would overrun its row.
    bool ok = c.bitsPerSample == 16 && c.samplesPerPixel == 1 &&
              TIFFScanlineSize(tiff) == tmsize_t(c.width) * 2;
    if (ok) {
        c.samples.resize(size_t(c.width) * c.height);
        for (std::uint32_t y = 0; y < c.height && ok; ++y) {
            ok = TIFFReadScanline(tiff, c.samples.data() + size_t(y) * c.width, y) == 1;
        }
    }
    TIFFClose(tiff);
    // A file cut short gives nullopt, never partly filled samples.
    if (!ok) {
        return std::nullopt;
    }
    return c;
}
