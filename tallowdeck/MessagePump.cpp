/*
 * Keeps the interface responsive by draining Qt events during timed waits or between work items,
 * and reports how long each timed wait really took.
 */
#include "MessagePump.h"

#include "addin/FixedWaits.h"

#include <QApplication>

#include <chrono>
#include <cstdint>
#include <thread>

namespace tallowdeck {

void WaitProcessingMessages(unsigned milliseconds) {
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    const auto ticks = [] { return std::uint32_t(clock.elapsed()); };
    const std::uint32_t start = ticks();
    // Unsigned subtraction survives the 32-bit wrap: a start of 4294967290 and a later tick of 10
    // give 16.
    while (std::uint32_t(ticks() - start) < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        // A short sleep between the pumps: the wait does not keep a core busy.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    addin::addFixedWait(qint64(std::uint32_t(ticks() - start)) * 1000000);
}

bool TMessagePump::due() const { return !m_last.isValid() || m_last.elapsed() >= 40; }

void TMessagePump::operator()() {
    if (!due())
        return;
    QCoreApplication::processEvents();
    // Restarted after the pump, so time spent in event handlers does not count towards the 40 ms.
    m_last.start();
}

void DelayWithHourglass(int ms) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A negative delay becomes 0; cast directly, -1 would wait about 49 days.
    WaitProcessingMessages(unsigned(qMax(ms, 0)));
    QApplication::restoreOverrideCursor();
}

} // namespace tallowdeck
