/*
 * Times an interval as the difference between two steady-clock readings.
 */
#include "device/PerformanceCounter.h"

PerformanceCounter::PerformanceCounter() : start_(std::chrono::steady_clock::now()) {}

void PerformanceCounter::Start() {
    start_ = std::chrono::steady_clock::now();
}

void PerformanceCounter::GetElapsedTime(double& milliseconds) {
    // start_ stays put, so repeated calls measure from the same point.
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    milliseconds = std::chrono::duration<double, std::milli>(elapsed).count();
}
