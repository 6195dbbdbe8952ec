#pragma once

// The operating system's blocking wait, behind a seam so that tests see where it happens
// without sleeping.
class Sleeper {
  public:
    virtual ~Sleeper() = default;
    virtual void Sleep(int milliseconds) = 0;
};

class ThreadSleeper : public Sleeper {
  public:
    void Sleep(int milliseconds) override;
};
