/*
 * Reads a TIFF and its comma-separated table back into plain values, noting problems in the result
 * instead of stopping the test. `readRecording` gathers libtiff's messages through process-wide
 * handlers into one static list, decodes pages until one does not fit, then parses the table
 * whatever became of the TIFF. The handlers and the list are shared, so calls must not overlap
 * between threads.
 */
#pragma once

#include "device/FrameImage.h"

#include <tiffio.h>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <vector>

// A recording as a reader sees it: the TIFF's pages through libtiff (with every complaint
// libtiff made) and the rows of its per-frame table.
struct RecordingRow {
    // The -1 defaults mark a row not yet filled in; a number that cannot be parsed is stored as 0,
    // not -1.
    qint64 page = -1;
    qint64 frameNumber = -1;
    qint64 hostTimeNs = -1;
    // Kept as text, so an empty field stays distinct from 0 and does not make the table malformed.
    QString deviceTimeNs;
    double exposureUs = -1;
    bool complete = false;
};

struct RecordingContent {
    // True once libtiff opens the file, even if no page could be decoded; `tiffComplaints` tells
    // the rest.
    bool opened = false;
    QStringList tiffComplaints;  // libtiff's errors and warnings
    std::vector<FrameImage> pages;
    QString tableHeader;
    std::vector<RecordingRow> rows;
    // Stays true when the table cannot be opened; the header and rows are then empty.
    bool tableWellFormed = true;
};

namespace recording_reader {
// libtiff's handlers are plain functions with no context argument, so they need a list reachable
// without one.
inline QStringList& complaints() {
    static QStringList list;
    return list;
}
inline void complain(const char* module, const char* format, va_list args) {
    char text[512];
    // Longer messages are cut to 511 characters plus the terminator.
    std::vsnprintf(text, sizeof text, format, args);
    complaints() << QString::fromUtf8(module ? module : "") + QStringLiteral(": ") +
                        QString::fromUtf8(text);
}
}  // namespace recording_reader

// The format of a page as its tags give it; nullopt for tags the recorder does not write.
inline std::optional<FrameFormat> pageFormat(TIFF* tiff) {
    // The zeros matter: `TIFFGetField` leaves its variable untouched when a tag is absent. A
    // missing photometric tag thus stays 0, which no branch below accepts.
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samples = 0, photometric = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    PixelFormat format;
    if (samples == 3 && bits == 8 && photometric == PHOTOMETRIC_RGB) {
        format = PixelFormat::Rgb24;
    } else if (samples == 1 && bits == 8 && photometric == PHOTOMETRIC_MINISBLACK) {
        format = PixelFormat::Mono8;
    } else if (samples == 1 && bits == 16 && photometric == PHOTOMETRIC_MINISBLACK) {
        format = PixelFormat::Mono16;
    } else {
        return std::nullopt;
    }
    return FrameFormat{qint32(width), qint32(height), format};
}

// Reads `tiffPath` and the table beside it at `tablePath`. A deep frame reads back as Mono16
// (the file keeps its samples, not its bit depth).
inline RecordingContent readRecording(const QString& tiffPath, const QString& tablePath) {
    RecordingContent c;
    recording_reader::complaints().clear();
    TIFFSetErrorHandler(recording_reader::complain);
    TIFFSetWarningHandler(recording_reader::complain);
    // The "c" turns off strip chopping; otherwise libtiff may present one large uncompressed strip
    // as several, and the one-strip check below would fail.
    if (TIFF* tiff = TIFFOpen(QFile::encodeName(tiffPath).constData(), "rc")) {
        c.opened = true;
        do {
            const std::optional<FrameFormat> format = pageFormat(tiff);
            if (!format) {
                recording_reader::complaints() << QStringLiteral("a page of an unknown format");
                break;
            }
            FrameImage page;
            page.format = *format;
            page.pixels.resize(size_t(format->frameBytes()));
            // The read returns -1 on an error and a smaller count for a short strip, so comparing
            // with the full size catches both.
            if (TIFFNumberOfStrips(tiff) != 1 ||
                TIFFReadEncodedStrip(tiff, 0, page.pixels.data(), tmsize_t(page.pixels.size())) !=
                    tmsize_t(page.pixels.size())) {
                recording_reader::complaints() << QStringLiteral("a page without its one strip");
                break;
            }
            c.pages.push_back(std::move(page));
        } while (TIFFReadDirectory(tiff));
        TIFFClose(tiff);
    }
    // Copied after the close, so that messages from every step are included.
    c.tiffComplaints = recording_reader::complaints();
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);

    QFile table(tablePath);
    if (table.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = table.readAll().split('\n');
        c.tableHeader = QString::fromUtf8(lines.value(0));
        // The text must end in a newline, which leaves an empty last piece: "h\na\n" splits into
        // "h", "a" and "", giving one row. "h\na" is malformed, and its unfinished last line is
        // not parsed.
        c.tableWellFormed = lines.size() >= 2 && lines.last().isEmpty();
        for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
            const QList<QByteArray> f = lines[i].split(',');
            if (f.size() != 6) {
                c.tableWellFormed = false;
                // The line is dropped, so later rows sit at lower indices than their line numbers
                // suggest.
                continue;
            }
            RecordingRow row;
            bool ok[4] = {};
            row.page = f[0].toLongLong(&ok[0]);
            row.frameNumber = f[1].toLongLong(&ok[1]);
            row.hostTimeNs = f[2].toLongLong(&ok[2]);
            row.deviceTimeNs = QString::fromUtf8(f[3]);
            row.exposureUs = f[4].toDouble(&ok[3]);
            row.complete = f[5] == "1";
            // One bad line keeps the flag false for good, though its row is still added.
            c.tableWellFormed = c.tableWellFormed && ok[0] && ok[1] && ok[2] && ok[3] &&
                                (f[5] == "1" || f[5] == "0");
            c.rows.push_back(row);
        }
    }
    return c;
}
