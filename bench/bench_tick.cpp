// One tick of a continuous acquisition on the real window and the real board: the status, the
// display of the latest frame with its copy, the count label and the activity test; beside a
// bare memcpy of one frame, the reference the tick is held to.
#include "device/BmpFileAccess.h"
#include "device/DisplayWidget.h"
#include "device/ImageMemory.h"
#include "device/PerformanceCounter.h"
#include "device/sim/SimBoard.h"
#include "session/frmMain.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>
#include <memory>
#include <vector>

namespace {

class SilentPrompter : public Prompter {
  public:
    MsgAnswer show(const Message& message) override {
        shown.append(message.text);
        return MsgAnswer::Ok;
    }
    QStringList shown;
};

class NoSleep : public Sleeper {
  public:
    void Sleep(int) override {}
};

class FixedChooser : public VideoConfFileChooser {
  public:
    explicit FixedChooser(QString path) : path_(std::move(path)) {}
    void showModal() override {}
    QString strVideoConfFilePath() const override { return path_; }

  private:
    QString path_;
};

// The window on the real board, a memory of 16 frames locked, a run going at 20 ms a frame.
struct Rig {
    QTemporaryDir dir;
    SilentPrompter* prompter = nullptr;
    std::unique_ptr<frmMain> window;

    bool start(int width, int height) {
        const QString ini = dir.filePath(QStringLiteral("tick.ini"));
        QFile file(ini);
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        file.write(QStringLiteral("[Image]\nWidth=%1\nHeight=%2\n[Timing]\nFramePeriodMs=20\n")
                       .arg(width)
                       .arg(height)
                       .toLatin1());
        file.close();
        Components c;
        c.video = std::make_unique<SimBoard>();
        c.display = std::make_unique<DisplayWidget>();
        c.fileAccess = std::make_unique<BmpFileAccess>();
        c.counter = std::make_unique<PerformanceCounter>();
        c.createImageMemory = [] { return std::make_unique<ImageMemory>(); };
        auto prompter = std::make_unique<SilentPrompter>();
        this->prompter = prompter.get();
        c.prompter = std::move(prompter);
        c.sleeper = std::make_unique<NoSleep>();
        c.confFileDialog = std::make_unique<FixedChooser>(ini);
        window = std::make_unique<frmMain>(std::move(c));
        window->onFormLoad();
        window->findChild<QLineEdit*>(QStringLiteral("txtImageNum"))->setText(QStringLiteral("16"));
        window->findChild<QPushButton*>(QStringLiteral("cmdImageLock"))->click();
        window->findChild<QLineEdit*>(QStringLiteral("txtNum"))->setText(QStringLiteral("0"));
        window->findChild<QPushButton*>(QStringLiteral("cmdContinuousGrabEx"))->click();
        // The test calls the tick itself; the window's own timer stays out of the way.
        window->timer1().stop();
        return prompter_ok() && window->state().bContinuous != kFalse;
    }
    bool prompter_ok() const { return prompter->shown.isEmpty(); }
};

// Args: width, height, "Not disp" (0 or 1).
void BM_Tick(benchmark::State& state) {
    Rig rig;
    if (!rig.start(int(state.range(0)), int(state.range(1)))) {
        state.SkipWithError("the run did not start");
        return;
    }
    rig.window->findChild<QCheckBox*>(QStringLiteral("chkNotDisp"))
        ->setChecked(state.range(2) != 0);
    for (auto _ : state) {
        rig.window->onTimer1Timer();
    }
    if (!rig.prompter_ok() || rig.window->state().bContinuous == kFalse) {
        state.SkipWithError("the run ended during the measurement");
    }
    state.SetBytesProcessed(qint64(state.iterations()) * state.range(0) * state.range(1));
}
BENCHMARK(BM_Tick)
    ->Args({640, 480, 0})
    ->Args({2048, 2048, 0})
    ->Args({4096, 4096, 0})
    ->Args({2048, 2048, 1})
    ->Unit(benchmark::kMicrosecond);

// Args: width, height.
void BM_MemcpyOneFrame(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) * size_t(state.range(1));
    std::vector<std::uint8_t> source(bytes, 7);
    std::vector<std::uint8_t> target(bytes, 0);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(bytes));
}
BENCHMARK(BM_MemcpyOneFrame)
    ->Args({640, 480})
    ->Args({2048, 2048})
    ->Args({4096, 4096})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
