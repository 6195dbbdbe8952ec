#pragma once

// The device's image size, filled by ZelVideo::GetImageInfo.
struct ZelImageInfo {
    double ImageWidth = 0;
    double ImageHeight = 0;
};
