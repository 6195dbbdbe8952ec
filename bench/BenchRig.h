#pragma once

// What the benchmarks share: the board's configuration file, the real window on the simulated
// board, the bare frame copy the display and the tick are held to, and a main for widgets.
#include "device/BoardCore.h"
#include "device/ImageMemory.h"
#include "device/MemoryBudget.h"
#include "display/DisplayWidget.h"
#include "session/RealComponents.h"
#include "session/frmMain.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstring>
#include <memory>
#include <vector>

namespace bench {

// Writes `name` in `dir`: a board of `width` x `height` pixels of `pixelFormat` ("Mono8",
// "Rgb24", "Mono16", ...) with a frame every `periodMs`. Empty when the file cannot be written.
inline QString writeBoardIni(const QTemporaryDir& dir, const QString& name, int width, int height,
                             int periodMs, const QString& pixelFormat = QStringLiteral("Mono8")) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    file.write(QStringLiteral("[Image]\nWidth=%1\nHeight=%2\nPixelFormat=%4\n"
                              "[Timing]\nFramePeriodMs=%3\n")
                   .arg(width)
                   .arg(height)
                   .arg(periodMs)
                   .arg(pixelFormat)
                   .toLatin1());
    return path;
}

// Answers every box with OK and keeps its text: a run that reported an error shows it here.
class SilentPrompter : public Prompter {
  public:
    MsgAnswer show(const Message& message) override {
        shown.append(message.text);
        return MsgAnswer::Ok;
    }
    QStringList shown;
};

// The 200 ms pauses around a stop would only measure the wait.
class NoSleep : public Sleeper {
  public:
    void Sleep(int) override {}
};

// The configuration dialog, answered with OK on one file every time.
class FixedChooser : public VideoConfFileChooser {
  public:
    explicit FixedChooser(QString path) : path_(std::move(path)) {}
    void showModal() override {}
    QString strVideoConfFilePath() const override { return path_; }

  private:
    QString path_;
};

// The save dialog, answered with OK on `path` every time.
class FixedSaveChooser : public SaveFileChooser {
  public:
    void setStrDefaultExtension(const QString&) override {}
    void setStrPattern(const QString&) override {}
    void showModal() override {}
    QString strFilePath() const override { return path; }
    QString path;
};

// The main window on the simulated board, the display widget, the BMP writer, the counter and
// real image memories, started up on a configuration file of its own (see writeBoardIni). Only
// the message boxes, the pauses and the two file dialogs are stand-ins, so that nobody has to
// answer them. `window` stays empty when the file cannot be written.
struct BoardWindow {
    // `fileAccess`, when given, takes the place of the real file writer.
    BoardWindow(const QString& iniName, int width, int height, int periodMs,
                const QString& pixelFormat = QStringLiteral("Mono8"),
                std::unique_ptr<ZelFileAccess> fileAccess = {}) {
        const QString ini = writeBoardIni(dir, iniName, width, height, periodMs, pixelFormat);
        if (ini.isEmpty()) {
            return;
        }
        RealComponents real(std::make_shared<MemoryBudget>());
        board = real.board;
        display = real.display;
        Components& c = real.components;
        if (fileAccess) {
            c.fileAccess = std::move(fileAccess);
        }
        auto silent = std::make_unique<SilentPrompter>();
        prompter = silent.get();
        c.prompter = std::move(silent);
        c.sleeper = std::make_unique<NoSleep>();
        c.confFileDialog = std::make_unique<FixedChooser>(ini);
        auto save = std::make_unique<FixedSaveChooser>();
        saveDialog = save.get();
        c.saveFileDialog = std::move(save);
        window = std::make_unique<frmMain>(std::move(c));
        window->onFormLoad();
    }

    QLineEdit* field(const char* name) const {
        return window->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    void click(const char* name) const {
        window->findChild<QPushButton*>(QString::fromLatin1(name))->click();
    }
    // Locks a memory of `frames` frames with the ImageLock button.
    void lock(int frames) const {
        field("txtImageNum")->setText(QString::number(frames));
        click("cmdImageLock");
    }
    // Starts a continuous run of `frames` frames (0: until stopped) with the start button.
    void startRun(int frames) const {
        field("txtNum")->setText(QString::number(frames));
        click("cmdContinuousGrabEx");
    }
    bool running() const { return window->state().bContinuous != kFalse; }
    // No message box was shown.
    bool quiet() const { return prompter->shown.isEmpty(); }

    QTemporaryDir dir;
    SilentPrompter* prompter = nullptr;
    FixedSaveChooser* saveDialog = nullptr;
    BoardCore* board = nullptr;
    DisplayWidget* display = nullptr;
    std::unique_ptr<frmMain> window;
};

// The frame sizes the display and the tick are measured at, and their reference copy with them.
inline void frameSizes(benchmark::internal::Benchmark* b) {
    b->Args({640, 480})->Args({2048, 2048})->Args({4096, 4096});
}

// The reference: one memcpy of a range(0) x range(1) frame of 8-bit (or 16-bit) samples.
inline void copyOneFrame(benchmark::State& state, int bytesPerPixel = 1) {
    const size_t bytes = size_t(state.range(0)) * size_t(state.range(1)) * size_t(bytesPerPixel);
    std::vector<std::uint8_t> source(bytes, 7);
    std::vector<std::uint8_t> target(bytes, 0);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(bytes));
}

// main() of a benchmark that builds widgets: the run inside a QApplication on the offscreen
// platform.
inline int runWithWidgets(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
