// Qt's global thread pool with every thread made at start and kept, so that
// painting never waits for a pool thread that cannot be made.
#pragma once

namespace ovellin {
class Logger;
}

namespace ovellin::view {

// Qt's raster engine hands parts of a fill, a scale or a conversion to Qt's
// global thread pool and waits for them on the GUI thread. A pool thread
// that cannot be made (the address space or the threads spent) takes its
// part with it: the GUI thread then waits for ever, and a quit signal is
// never read. So the pool's threads are made now, kept for good, and the
// pool never makes another; with small stacks, as their work is shallow.
// Call once the application object exists, before anything is painted;
// fewer threads than the pool wanted are told to `logger`.
void keepQtPoolThreads(const Logger& logger);

}  // namespace ovellin::view
