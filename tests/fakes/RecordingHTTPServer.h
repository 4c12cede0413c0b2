// A real HTTP server on 127.0.0.1 that records every request (method, path,
// headers, body) and answers with scripted statuses, in order (200 once the
// script is used up). A closed gate holds requests unanswered until opened,
// so a test can act while a request is in flight.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovellin::fakes {

class RecordingHTTPServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;
    };

    RecordingHTTPServer();
    ~RecordingHTTPServer();
    RecordingHTTPServer(const RecordingHTTPServer&) = delete;
    RecordingHTTPServer& operator=(const RecordingHTTPServer&) = delete;

    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void answerNext(int status);
    // The body of every later answer ("{}" until set).
    void setBody(std::string body);
    void closeGate();
    void openGate();
    // Blocks until at least `count` requests have arrived (gated ones included).
    void waitForRequests(std::size_t count);
    std::vector<Request> requests() const;

private:
    struct Server;
    std::unique_ptr<Server> server_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<int> statuses_;
    std::vector<Request> requests_;
    bool gateOpen_ = true;
    std::string body_ = "{}";
    std::thread thread_;
};

}  // namespace ovellin::fakes
