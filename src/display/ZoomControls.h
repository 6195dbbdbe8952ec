#pragma once

#include "device/ZelDisplayEx.h"
#include "device/ZelVideo.h"
#include "slots/SessionState.h"

class QCheckBox;
class QPushButton;

// The magnification buttons of the display (x1, Full, minus and plus by 0.5) and the AScope
// check box. The magnification itself lives in the display; this class keeps no copy of it.
class ZoomControls {
  public:
    ZoomControls(ZelVideo& video, ZelDisplayEx& display, const SessionState& state,
                 QPushButton& cmdDispMinus, QPushButton& cmdDispPlus, const QCheckBox& chkAScope);

    void onCmdDisp1Click();
    void onCmdDispFullClick();
    void onCmdDispMinusClick();
    void onCmdDispPlusClick();
    void onChkAScopeClick();

  private:
    ZelVideo& video_;
    ZelDisplayEx& display_;
    const SessionState& state_;
    QPushButton& cmdDispMinus_;
    QPushButton& cmdDispPlus_;
    const QCheckBox& chkAScope_;
};
