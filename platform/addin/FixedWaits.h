#pragma once
// The time the add-ins spend in their fixed waits (the pauses that let the user read a
// message), summed over the process; benchmarks leave it out of what they measure.

#include <QtGlobal>

namespace addin {

void addFixedWait(qint64 nanoseconds);
qint64 fixedWaitNanoseconds();

} // namespace addin
