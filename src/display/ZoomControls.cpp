/*
 * Turns clicks on the magnification buttons and the A-scope box into calls on the display. Minus
 * and plus step from the value read back from the display, so they continue from whatever x1 or
 * the fit last set. A step disables its own button at the limit; x1, a completed fit or a step the
 * other way enables it again.
 */
#include "display/ZoomControls.h"

#include "device/ZelImageInfo.h"
#include "toolkit/Twips.h"

#include <QCheckBox>
#include <QPushButton>
#include <QWidget>

namespace {
constexpr double kStep = 0.5;
constexpr double kLowest = 0.5;
constexpr double kHighest = 10.0;
}  // namespace

ZoomControls::ZoomControls(ZelVideo& video, ZelDisplayEx& display, const SessionState& state,
                           QPushButton& cmdDispMinus, QPushButton& cmdDispPlus,
                           const QCheckBox& chkAScope)
    : video_(video),
      display_(display),
      state_(state),
      cmdDispMinus_(cmdDispMinus),
      cmdDispPlus_(cmdDispPlus),
      chkAScope_(chkAScope) {}

void ZoomControls::onCmdDisp1Click() {
    display_.setZoom(1.0);
    cmdDispPlus_.setEnabled(true);
    cmdDispMinus_.setEnabled(true);
}

void ZoomControls::onCmdDispFullClick() {
    if (state_.bVideoOpen == kFalse) {
        return;
    }
    ZelImageInfo info;
    video_.GetImageInfo(info);
    // Both sizes are divisors below, so zero or less must stop here.
    if (!(info.ImageWidth > 0) || !(info.ImageHeight > 0)) {
        return;  // no image size to fit: the magnification stays as it is
    }
    // The display's size in twips, read as single-precision numbers, back to screen pixels.
    const QWidget* area = display_.widget();
    const float widthTwips = float(Twips::fromPixelsX(area->width()));
    const float heightTwips = float(Twips::fromPixelsY(area->height()));
    const double horizontal = double(widthTwips) / Twips::perPixelX() / info.ImageWidth;
    const double vertical = double(heightTwips) / Twips::perPixelY() / info.ImageHeight;
    // The smaller ratio keeps the whole image visible: 1280 x 480 in a 640 x 480 area gives 0.5
    // and 1.0, so 0.5 is set.
    display_.setZoom(horizontal < vertical ? horizontal : vertical);
    cmdDispPlus_.setEnabled(true);
    cmdDispMinus_.setEnabled(true);
}

void ZoomControls::onCmdDispMinusClick() {
    display_.setZoom(display_.Zoom() - kStep);
    // Tested after the step: 1.0 becomes 0.5, which is not above kLowest, so minus goes off.
    cmdDispMinus_.setEnabled(display_.Zoom() > kLowest);
    cmdDispPlus_.setEnabled(true);
}

void ZoomControls::onCmdDispPlusClick() {
    display_.setZoom(display_.Zoom() + kStep);
    // Exactly 10.0 leaves plus enabled; 10.5 disables it.
    cmdDispPlus_.setEnabled(!(display_.Zoom() > kHighest));
    cmdDispMinus_.setEnabled(true);
}

// A grayed box counts as checked for isChecked(); only a full check switches AScope on.
void ZoomControls::onChkAScopeClick() {
    display_.setAScope(chkAScope_.checkState() == Qt::Checked ? 1 : 0);
}
