/*
 * Blocks the calling thread on two descriptors at once: a one-shot timer on the boot-time clock
 * and an event counter that the stop token's callback writes to. Whichever becomes readable first
 * ends the wait. The token is then checked once more, so a stop surfaces as the cancellation error
 * whichever descriptor woke the thread.
 */
#include "Ovellin/Services/BootTimeSleeper.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <system_error>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace ovellin {
namespace {

// Owns one descriptor. Copying is deleted because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {
        if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "cannot create a wait descriptor");
    }
    ~FileDescriptor() { ::close(fd_); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

void BootTimeSleeper::sleep(double seconds, std::stop_token token) {
    checkCancellation(token);
    if (!(seconds > 0)) return;  // also NaN
    // A century stands for "until stopped" and keeps the timer in range.
    seconds = std::min(seconds, 100.0 * 365 * 24 * 3600);

    FileDescriptor timer(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC));
    FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    itimerspec spec{};
    double whole = 0;
    const double fraction = std::modf(seconds, &whole);
    spec.it_value.tv_sec = static_cast<time_t>(whole);
    spec.it_value.tv_nsec = static_cast<long>(fraction * 1e9);
    // An all-zero value would disarm the timer and leave poll waiting for a stop, so a wait such
    // as 1e-10 s becomes 1 ns.
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
    if (::timerfd_settime(timer.get(), 0, &spec, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot arm a wait timer");
    }

    const int wakeFD = wake.get();
    // Runs at once if the stop has already come. Declared after `wake`, it is destroyed first, so
    // the write cannot reach a closed descriptor.
    std::stop_callback onStop(token, [wakeFD] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFD, &one, sizeof one);
    });
    pollfd fds[2] = {{timer.get(), POLLIN, 0}, {wakeFD, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            // A signal interrupted the wait; the timer keeps its deadline and needs no re-arming.
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "waiting failed");
        }
        if (fds[1].revents != 0 || fds[0].revents != 0) break;
    }
    checkCancellation(token);
}

}  // namespace ovellin
