/*
 * Runs a cpp-httplib server on a thread of its own while the test steers it from another. A
 * handler first records its request, then waits at the gate, and only then picks its status and
 * body. Scripted statuses, records, gate and body share one mutex, and one condition variable
 * wakes both the held handlers and waitForRequests().
 */
#include "tests/fakes/RecordingHTTPServer.h"

#include <httplib.h>

#include <cctype>

namespace ovellin::fakes {

struct RecordingHTTPServer::Server {
    httplib::Server http;
};

RecordingHTTPServer::RecordingHTTPServer() : server_(std::make_unique<Server>()) {
    auto handle = [this](const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(mutex_);
        Request recorded{request.method, request.path, {}, request.body};
        for (const auto& [name, value] : request.headers) {
            std::string lower = name;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // A header sent twice keeps only the value iterated last.
            recorded.headers[lower] = value;
        }
        requests_.push_back(std::move(recorded));
        changed_.notify_all();
        // The wait lets go of the mutex, so the test can still open the gate, script a status or
        // set the body, and the held request gets what is set by then.
        changed_.wait(lock, [this] { return gateOpen_; });
        int status = 200;
        if (!statuses_.empty()) {
            status = statuses_.front();
            statuses_.pop_front();
        }
        response.status = status;
        // HTTP allows no body with 204 or 304.
        if (status != 204 && status != 304) response.set_content(body_, "application/json");
    };
    server_->http.Post(".*", handle);
    server_->http.Get(".*", handle);
    port_ = server_->http.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->http.listen_after_bind(); });
    while (!server_->http.is_running()) std::this_thread::yield();
}

RecordingHTTPServer::~RecordingHTTPServer() {
    // A handler still held at the gate would never return, and the join below would hang.
    openGate();
    server_->http.stop();
    if (thread_.joinable()) thread_.join();
}

void RecordingHTTPServer::answerNext(int status) {
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
}

void RecordingHTTPServer::setBody(std::string body) {
    std::lock_guard lock(mutex_);
    body_ = std::move(body);
}

void RecordingHTTPServer::closeGate() {
    std::lock_guard lock(mutex_);
    gateOpen_ = false;
}

void RecordingHTTPServer::openGate() {
    std::lock_guard lock(mutex_);
    gateOpen_ = true;
    changed_.notify_all();
}

void RecordingHTTPServer::waitForRequests(std::size_t count) {
    std::unique_lock lock(mutex_);
    // Counts from construction: after two requests, waiting for the third takes 3, not 1.
    changed_.wait(lock, [&] { return requests_.size() >= count; });
}

std::vector<RecordingHTTPServer::Request> RecordingHTTPServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace ovellin::fakes
