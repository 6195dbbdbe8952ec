#pragma once

#include "device/ZelPerformanceCounter.h"

#include <chrono>

// The capture library's counter on the monotonic clock: milliseconds since Start (since
// construction before the first Start), with the clock's sub-millisecond resolution.
class PerformanceCounter : public ZelPerformanceCounter {
  public:
    PerformanceCounter();
    void Start() override;
    void GetElapsedTime(double& milliseconds) override;

  private:
    std::chrono::steady_clock::time_point start_;
};
