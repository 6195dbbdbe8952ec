#include "device/BackendSwitch.h"
#include "device/DisplayWidget.h"
#include "device/ImageFileAccess.h"
#include "device/ImageMemory.h"
#include "device/MemoryBudget.h"
#include "device/PerformanceCounter.h"
#include "device/sim/SimBoard.h"
#include "dialogs/frmFileSave.h"
#include "dialogs/frmSelectVideoConfFile.h"
#include "session/frmMain.h"
#include "toolkit/QtPrompter.h"

#ifdef HLD_WITH_ARAVIS
#include "device/arv/ArvBoard.h"
#endif

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>

namespace {
// The captions are Japanese: prefer a font that has the glyphs, at the small size the window's
// layout was drawn for.
void useJapaneseFont(QApplication& app) {
    QFont font = app.font();
    const QStringList installed = QFontDatabase::families();
    QStringList preferred;
    for (const QString& family : {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"),
                                  QStringLiteral("Noto Sans CJK JP"), QStringLiteral("VL PGothic"),
                                  QStringLiteral("TakaoPGothic")}) {
        if (installed.contains(family)) {
            preferred << family;
        }
    }
    if (!preferred.isEmpty()) {
        preferred << font.family();
        font.setFamilies(preferred);
    }
    font.setPointSize(9);
    app.setFont(font);
}

// The backends a configuration file may name in [Board] Backend.
BackendSwitch::Factories backends() {
    BackendSwitch::Factories factories;
    factories[QStringLiteral("sim")] = [] { return std::make_unique<SimBoard>(); };
#ifdef HLD_WITH_ARAVIS
    factories[QStringLiteral("aravis")] = [] { return std::make_unique<ArvBoard>(); };
#endif
    return factories;
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("hld42-capture"));
    // An installed tool shows its desktop entry's icon in the task bar and the window list.
    QApplication::setDesktopFileName(QStringLiteral("hld42-capture"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("hld42-capture")));
    useJapaneseFont(app);

    Components components;
    components.video = std::make_unique<BackendSwitch>(backends());
    components.display = std::make_unique<DisplayWidget>();
    components.fileAccess = std::make_unique<ImageFileAccess>();
    components.counter = std::make_unique<PerformanceCounter>();
    // The 16 memories lock from one budget, so together they never take more than the machine
    // can hold.
    components.createImageMemory = [budget = std::make_shared<MemoryBudget>()] {
        return std::make_unique<ImageMemory>(budget);
    };
    auto prompter = std::make_unique<QtPrompter>();
    QtPrompter& boxes = *prompter;
    components.confFileDialog = std::make_unique<frmSelectVideoConfFile>(*prompter);
    components.saveFileDialog = std::make_unique<frmFileSave>(*prompter);
    components.prompter = std::move(prompter);
    components.sleeper = std::make_unique<ThreadSleeper>();

    frmMain window(std::move(components));
    boxes.setParent(&window);
    window.onFormLoad();
    return app.exec();
}
