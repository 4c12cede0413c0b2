// A bare TCP server on 127.0.0.1 that answers every request with fixed bytes
// and then closes the connection: for answers an HTTP library would never
// produce (interim status lines, odd header spellings, broken status lines).
// Paced, it sends its fixed bytes (an answer's head) and then only the body
// bytes the test lets go, when it lets them go: an answer that arrives at
// the rate a test sets on the clock it moves.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace ovellin::fakes {

class RawHTTPServer {
public:
    struct Paced {};

    explicit RawHTTPServer(std::string answer);
    RawHTTPServer(std::string head, Paced);
    ~RawHTTPServer();
    RawHTTPServer(const RawHTTPServer&) = delete;
    RawHTTPServer& operator=(const RawHTTPServer&) = delete;

    int port() const { return port_; }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::size_t requestsAnswered() const { return answered_.load(); }

    // Paced: sends `bytes` to the connection being answered (waiting for
    // one, up to 10 s) and returns once they are sent; false when none came
    // or it closed. end() closes the connection.
    bool sendBody(const std::string& bytes);
    void end();

private:
    void run();
    void sendPaced(int connection);

    std::string answer_;
    bool paced_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string pending_;
    bool connected_ = false;
    bool ended_ = false;
    bool stopping_ = false;
    bool failed_ = false;
    int listener_ = -1;
    int wakePipe_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<std::size_t> answered_{0};
    std::thread thread_;
};

}  // namespace ovellin::fakes
