#include "slots/MemoryLocks.h"

#include "device/ZelError.h"
#include "slots/ImageList.h"
#include "toolkit/Conversions.h"
#include "toolkit/Failure.h"
#include "toolkit/Messages.h"
#include "toolkit/RaisedError.h"

#include <QLineEdit>
#include <QTreeWidget>

MemoryLocks::MemoryLocks(ZelVideo& video, ImageMemoryTable& objImageMemory, SlotTable& tImgInfo,
                         const SessionState& state, QTreeWidget& lsvImageData,
                         const QLineEdit& txtImageNum, Prompter& prompter)
    : video_(video),
      objImageMemory_(objImageMemory),
      tImgInfo_(tImgInfo),
      state_(state),
      lsvImageData_(lsvImageData),
      txtImageNum_(txtImageNum),
      prompter_(prompter) {}

void MemoryLocks::onCmdImageLockClick() {
    const qint32 slot = tImgInfo_.FindFreeSlot();
    if (slot == -1) {
        prompter_.show(Messages::allSlotsTaken());
        return;
    }
    // A failure leaves what was done before it, with the device's code beside its text. A
    // refusal of the memory itself (frames the machine cannot hold) is no board operation and
    // leaves the board's code at 0: its own code is the one to show then.
    qint32 componentCode = 0;
    endOnFailure(
        [&] {
            try {
                lockSlot(slot);
            } catch (const ZelError& refusal) {
                componentCode = refusal.code();  // noted, and handled below like any failure
                throw;
            }
        },
        [&](const RaisedError& failure) {
            qint32 code = 0;
            ignoreFailure([&] { video_.GetLastError(code); });
            if (code == 0) {
                code = componentCode;
            }
            prompter_.show(Messages::lockFailed(failure.description(), code));
        });
}

void MemoryLocks::lockSlot(qint32 slot) {
    const qint32 n = Conv::toInt32(txtImageNum_.text());
    ZelImageMemory& memory = objImageMemory_(slot);
    memory.setFrameCount(n);
    ImgInfo& info = tImgInfo_(slot);
    info.bLocked = kTrue;
    info.lImageNum = n;
    info.lInfo1 = memory.InfoValue1();
    info.lInfo2 = memory.InfoValue2();
    info.lInfo3 = memory.InfoValue3();
    info.lInfo4 = memory.InfoValue4();
    info.lHandle = video_.LockImageMemory(memory, nullptr, nullptr, nullptr);
    AddImageListItem(lsvImageData_, tImgInfo_, slot);
}

void MemoryLocks::forgetLockedMemories() {
    ignoreFailure([&] { lsvImageData_.clear(); });
    for (qint32 index = 0; index < SlotTable::kSlots; ++index) {
        ignoreFailure([&] { tImgInfo_.fnInitImgInfo(index); });
    }
}

void MemoryLocks::onLsvImageDataMouseUp(Qt::MouseButton button) {
    if (!(button & Qt::RightButton)) {
        return;
    }
    // Every failure from here on ends the unlock silently, with nothing undone.
    endOnFailure([&] {
        qint32 handle = selectedHandle(lsvImageData_);
        const qint32 slot = tImgInfo_.FindSlotByHandle(handle);
        if (slot == state_.lGrabSlot && state_.bContinuous != kFalse) {
            return;  // never the memory a running continuous acquisition fills
        }
        if (prompter_.show(Messages::unlockQuestion(handle)) != MsgAnswer::Ok) {
            return;
        }
        video_.UnlockImageMemory(handle);
        tImgInfo_.fnInitImgInfo(tImgInfo_.FindSlotByHandle(handle));
        removeSelectedRow(lsvImageData_);
    });
}
