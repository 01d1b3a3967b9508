/*
 * Sums the reported wait times in one atomic counter shared by threads.
 */
#include "addin/FixedWaits.h"

#include <atomic>

namespace addin {

namespace {
std::atomic<qint64> waited{0};
}

void addFixedWait(qint64 nanoseconds) { waited += nanoseconds; }

qint64 fixedWaitNanoseconds() { return waited; }

} // namespace addin
