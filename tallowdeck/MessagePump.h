#pragma once
// Keeping the wizards live while they work or wait: the fixed waits that pump events, the
// pump between the items of a long run, and what a run asks of the wizard that drives it.

#include <QElapsedTimer>

namespace tallowdeck {

// Counts the milliseconds (unsigned difference of a 32-bit tick count) while pumping pending
// events, with a short sleep between the pumps.
void WaitProcessingMessages(unsigned milliseconds);
// Pumps pending events between the items of a long run, at most every 40 ms: often enough for
// the labels, the progress bar and Cancel to stay live, and rarely enough that repainting the
// wizard does not cost more than the items themselves.
class TMessagePump {
public:
    void operator()();
    // Whether the next call pumps.
    bool due() const;

private:
    QElapsedTimer m_last;
};

// Shows the hourglass and processes events until `ms` milliseconds have passed.
void DelayWithHourglass(int ms);

} // namespace tallowdeck
