/*
 * Serves one fixed byte string to each connection on a loopback port, with a single background
 * thread that takes connections one after another. For each one it reads up to the blank line
 * ending the request head, sends the string and closes. In paced mode the connection stays open
 * after the string, and sendBody() feeds further bytes through a buffer shared under the mutex
 * until end() is called. The destructor stops the thread through both a flag and a pipe, because
 * it may be waiting on either the condition variable or poll().
 */
#include "tests/fakes/RawHTTPServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace ovellin::fakes {

RawHTTPServer::RawHTTPServer(std::string answer) : answer_(std::move(answer)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname() below writes the chosen one back
    // into `address`.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        throw std::runtime_error("RawHTTPServer could not listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

RawHTTPServer::RawHTTPServer(std::string head, Paced) : RawHTTPServer(std::move(head)) {
    // The thread is already running here, but no client can know the port before the constructor
    // returns, so the flag is set before run() reads it.
    std::lock_guard lock(mutex_);
    paced_ = true;
}

// Each of the two waits has its own 10 s limit. sendPaced() keeps the mutex while sending, so an
// empty buffer seen here means the bytes were handed to the socket, not that the client read them.
// A failure is permanent: later calls return false.
bool RawHTTPServer::sendBody(const std::string& bytes) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::seconds(10), [&] { return connected_ || failed_; }) || failed_)
        return false;
    pending_ += bytes;
    changed_.notify_all();
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return pending_.empty() || failed_; }) && !failed_;
}

void RawHTTPServer::end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

void RawHTTPServer::sendPaced(int connection) {
    std::unique_lock lock(mutex_);
    connected_ = true;
    changed_.notify_all();
    for (;;) {
        changed_.wait(lock, [&] { return !pending_.empty() || ended_ || stopping_; });
        // Tested before the end flag matters, so bytes queued ahead of end() still go out.
        if (pending_.empty()) break;
        const std::string bytes = std::move(pending_);
        // A moved-from string has unspecified contents, and sendBody() waits for this one to be
        // empty.
        pending_.clear();
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        if (sent < bytes.size()) failed_ = true;
        changed_.notify_all();
        if (failed_) break;
    }
    connected_ = false;
}

RawHTTPServer::~RawHTTPServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    // The byte is never read, so the pipe stays readable and every later poll() in run() sees the
    // stop.
    const char byte = 0;
    (void)!::write(wakePipe_[1], &byte, 1);
    thread_.join();
    ::close(listener_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
}

void RawHTTPServer::run() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        // Read the request head (the tests send no body), then answer.
        std::string head;
        char buffer[4096];
        // Searches everything received so far, since the blank line may be split between two
        // reads.
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd in[2] = {{connection, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
            if (::poll(in, 2, -1) < 0) break;
            if (in[1].revents) {
                ::close(connection);
                return;
            }
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            if (n <= 0) break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        std::size_t sent = 0;
        while (sent < answer_.size()) {
            // A send may be partial: if 6000 of 10000 bytes go out, the next starts at offset
            // 6000. MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would
            // end the process.
            const ssize_t n = ::send(connection, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        bool paced = false;
        {
            std::lock_guard lock(mutex_);
            paced = paced_;
        }
        if (paced) sendPaced(connection);
        answered_.fetch_add(1);
        ::shutdown(connection, SHUT_RDWR);
        ::close(connection);
    }
}

}  // namespace ovellin::fakes
