/*
 * Abstract stopwatch: Start comes first, then GetElapsedTime fills its argument.
 */
#pragma once

// Measures milliseconds since Start.
class ZelPerformanceCounter {
  public:
    virtual ~ZelPerformanceCounter() = default;
    virtual void Start() = 0;
    virtual void GetElapsedTime(double& milliseconds) = 0;
};
