/*
 * Checks PerformanceCounter against steady_clock readings taken around its calls. Since a sleep
 * can overrun by any amount, upper limits are measured rather than fixed. The cases cover the
 * starting point, a restart, readings that never fall, and fractions of a millisecond.
 */
#include "device/PerformanceCounter.h"

#include <QTest>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// The clock decides when the wait ends, not the sleep, so it may run over but never falls short.
void waitAtLeast(Clock::time_point since, double ms) {
    while (msSince(since) < ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

double elapsed(PerformanceCounter& counter) {
    // If the counter left this unset, the -1 would fail the callers' lower bounds.
    double ms = -1;
    counter.GetElapsedTime(ms);
    return ms;
}

}  // namespace

class TestPerformanceCounter : public QObject {
    Q_OBJECT

  private slots:
    void measuresAWait_data();
    void measuresAWait();
    void startResets();
    void neverGoesBack();
    void resolvesBelowAMillisecond();
};

void TestPerformanceCounter::measuresAWait_data() {
    QTest::addColumn<bool>("callStart");
    QTest::newRow("since Start") << true;
    QTest::newRow("since construction, without Start") << false;
}

// The reading lies between the wait that followed the start and the whole time around it,
// whatever the machine's load.
void TestPerformanceCounter::measuresAWait() {
    QFETCH(bool, callStart);
    // The order of the readings makes the bracket: outer opens before the counter exists and
    // closes after its reading, inner opens after Start and closes before it.
    const auto outerStart = Clock::now();
    auto counter = std::make_unique<PerformanceCounter>();
    if (callStart) {
        // This gap separates construction from Start: a counter that ignored Start would read at
        // least 5 ms too much.
        waitAtLeast(Clock::now(), 5);
        counter->Start();
    }
    const auto innerStart = Clock::now();
    waitAtLeast(innerStart, 20);
    const double inner = msSince(innerStart);
    const double ms = elapsed(*counter);
    const double outer = msSince(outerStart);
    QVERIFY2(ms >= inner && ms <= outer,
             qPrintable(QStringLiteral("%1 ms outside [%2, %3]").arg(ms).arg(inner).arg(outer)));
    QVERIFY(ms >= 20);
    if (callStart) {
        QVERIFY2(ms <= outer - 5, "measured from construction instead of Start");
    }
}

void TestPerformanceCounter::startResets() {
    PerformanceCounter counter;
    counter.Start();
    waitAtLeast(Clock::now(), 30);
    const double first = elapsed(counter);
    QVERIFY(first >= 30);

    // Only the time around the second Start is allowed now, so a counter that kept its first 30 ms
    // would exceed it.
    const auto outerStart = Clock::now();
    counter.Start();
    const double second = elapsed(counter);
    const double outer = msSince(outerStart);
    QVERIFY(second >= 0);
    QVERIFY2(second <= outer,
             qPrintable(QStringLiteral("%1 ms after a restart %2 ms ago").arg(second).arg(outer)));
}

void TestPerformanceCounter::neverGoesBack() {
    PerformanceCounter counter;
    counter.Start();
    double previous = elapsed(counter);
    QVERIFY(previous >= 0);
    for (int i = 0; i < 100000; ++i) {
        const double now = elapsed(counter);
        // Equal neighbours pass, since two calls may fall on the same tick.
        if (now < previous) {
            QFAIL(qPrintable(QStringLiteral("%1 ms after %2 ms").arg(now).arg(previous)));
        }
        previous = now;
    }
}

// A counter that rounds to whole milliseconds only ever reads integers.
void TestPerformanceCounter::resolvesBelowAMillisecond() {
    PerformanceCounter counter;
    counter.Start();
    // A fine counter can still hit a whole number by chance, so the loop reads again; the deadline
    // ends it for one that always does.
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    double ms = 0;
    do {
        ms = elapsed(counter);
    } while (ms == std::floor(ms) && Clock::now() < deadline);
    QVERIFY2(ms != std::floor(ms), "every reading was a whole number of milliseconds");
}

QTEST_APPLESS_MAIN(TestPerformanceCounter)
#include "tst_performancecounter.moc"
