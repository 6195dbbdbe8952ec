#!/usr/bin/env python3
"""Records with hld42-cli and reads the files back with tifffile, the foreign reader.

Usage: read_with_tifffile.py <hld42-cli> <work folder>
Exits 77 (skipped) where tifffile is not installed.
"""
import csv
import os
import subprocess
import sys

try:
    import numpy
    import tifffile
except ImportError:
    print("skipped: python3-tifffile is not installed")
    sys.exit(77)

cli, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
ini = os.path.join(work, "board.ini")
tif = os.path.join(work, "run.tif")
for path in (tif, os.path.join(work, "run.csv")):
    if os.path.exists(path):
        os.remove(path)

failures = []
for pixel_format, dtype, shape in (("Mono12", "uint16", (48, 320)), ("Rgb24", "uint8", (48, 320, 3)),
                                   ("Mono8", "uint8", (48, 320))):
    with open(ini, "w") as f:
        f.write(f"[Image]\nWidth = 320\nHeight = 48\nPixelFormat = {pixel_format}\n"
                "[Timing]\nFramePeriodMs = 2\n")
    done = subprocess.run([cli, "record", "--config", ini, "--frames", "40", "--output", tif,
                           "--overwrite"], capture_output=True, text=True)
    if done.returncode != 0:
        failures.append(f"{pixel_format}: hld42-cli exited {done.returncode}: {done.stderr}")
        continue
    with tifffile.TiffFile(tif) as t:
        pages = [p.asarray() for p in t.pages]
        if not t.is_bigtiff:
            failures.append(f"{pixel_format}: not a BigTIFF")
    with open(os.path.join(work, "run.csv"), newline="") as f:
        rows = list(csv.DictReader(f))
    if len(pages) != 40 or len(rows) != 40:
        failures.append(f"{pixel_format}: {len(pages)} pages and {len(rows)} rows, not 40")
        continue
    for page, row in zip(pages, rows):
        if page.dtype != numpy.dtype(dtype) or page.shape != shape:
            failures.append(f"{pixel_format}: a page of {page.dtype} {page.shape}")
            break
    # The stamp: 32 blocks of 8x8 in rows 0-7, white for a one, most significant bit first.
    white = {"Mono12": 4095, "Rgb24": 255, "Mono8": 255}[pixel_format]
    for page, row in zip(pages, rows):
        grey = page[..., 0] if page.ndim == 3 else page
        number = 0
        for bit in range(32):
            number = number << 1 | int(grey[4, bit * 8 + 4] == white)
        if number != int(row["frame_number"]):
            failures.append(f"{pixel_format}: page {row['page']} carries {number}, "
                            f"its row {row['frame_number']}")
            break
    if int(pages[-1].max()) > white:
        failures.append(f"{pixel_format}: a sample above {white}")

for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
