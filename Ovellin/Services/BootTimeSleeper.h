// A Sleeper on the clock that keeps counting while the machine is suspended
// (CLOCK_BOOTTIME), so a wait of n seconds ends n seconds of real time after
// it began even across a suspend. A stopped token ends the wait at once.
#pragma once
#include <stop_token>

#include "Platform/Foundation/Cancellation.h"

namespace ovellin {

class BootTimeSleeper final : public Sleeper {
public:
    // Throws CancellationError when the token is (or becomes) stopped, and
    // std::system_error when the kernel refuses a timer.
    void sleep(double seconds, std::stop_token token) override;
};

}  // namespace ovellin
