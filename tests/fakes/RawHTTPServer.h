// A bare TCP server on 127.0.0.1 that answers every request with fixed bytes
// and then closes the connection: for answers an HTTP library would never
// produce (interim status lines, odd header spellings, broken status lines).
#pragma once
#include <atomic>
#include <string>
#include <thread>

namespace ovellin::fakes {

class RawHTTPServer {
public:
    explicit RawHTTPServer(std::string answer);
    ~RawHTTPServer();
    RawHTTPServer(const RawHTTPServer&) = delete;
    RawHTTPServer& operator=(const RawHTTPServer&) = delete;

    int port() const { return port_; }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::size_t requestsAnswered() const { return answered_.load(); }

private:
    void run();

    std::string answer_;
    int listener_ = -1;
    int wakePipe_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<std::size_t> answered_{0};
    std::thread thread_;
};

}  // namespace ovellin::fakes
