#include "CommandLine.h"
#include "device/MemoryBudget.h"
#include "dialogs/frmFileSave.h"
#include "dialogs/frmSelectVideoConfFile.h"
#include "session/RealComponents.h"
#include "session/frmMain.h"
#include "toolkit/QtPrompter.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <iostream>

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

}  // namespace

int main(int argc, char** argv) {
    // Read before QApplication, which needs a display: --help and --version work without one.
    if (const auto code = CommandLine::earlyExit(argc, argv, std::cout, std::cerr)) {
        return *code;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("hld42-capture"));
    // An installed tool shows its desktop entry's icon in the task bar and the window list.
    QApplication::setDesktopFileName(QStringLiteral(HLD_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("hld42-capture")));
    useJapaneseFont(app);

    RealComponents real(std::make_shared<MemoryBudget>());
    Components& components = real.components;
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
