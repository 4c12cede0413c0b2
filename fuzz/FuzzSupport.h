// What the fuzz targets share: a check that stops the run with a message
// (libFuzzer then keeps the input), a splitter that turns one input into
// several answers, and a transport that plays those answers back to the
// code that asked for them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "OvellinCore/HTTP/HTTPTransport.h"
#include "OvellinCore/HTTP/TransportError.h"

namespace ovellin::fuzz {

// A broken promise of the code under test: reported, then the run stops.
[[noreturn]] inline void fail(const char* file, int line, const char* condition, const std::string& detail) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, condition);
    if (!detail.empty()) std::fprintf(stderr, "  %s\n", detail.c_str());
    std::fflush(stderr);
    std::abort();
}

// Checked in every build (NDEBUG leaves it in place).
#define FUZZ_CHECK(condition, ...)                                                                         \
    do {                                                                                                   \
        if (!(condition)) ::ovellin::fuzz::fail(__FILE__, __LINE__, #condition, std::string{__VA_ARGS__}); \
    } while (0)

inline std::string_view bytes(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The parts of an input between separator lines "\n=====\n".
inline std::vector<std::string_view> split(std::string_view input, std::string_view separator = "\n=====\n") {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = input.find(separator);
        if (at == std::string_view::npos) break;
        parts.push_back(input.substr(0, at));
        input.remove_prefix(at + separator.size());
    }
    parts.push_back(input);
    return parts;
}

// One answer as text: an optional head line "<status>[|Name: value]...",
// then the body. A part whose first line does not begin with three digits
// is the body of a 200 answer.
inline HTTPResponse answer(std::string_view part) {
    HTTPResponse response;
    response.status = 200;
    const std::size_t lineEnd = part.find('\n');
    const std::string_view head = part.substr(0, lineEnd);
    const bool hasHead = head.size() >= 3 && head[0] >= '0' && head[0] <= '9' && head[1] >= '0' && head[1] <= '9' &&
                         head[2] >= '0' && head[2] <= '9' && (head.size() == 3 || head[3] == '|');
    if (!hasHead) {
        response.body = std::string(part);
        return response;
    }
    response.status = (head[0] - '0') * 100 + (head[1] - '0') * 10 + (head[2] - '0');
    std::string_view fields = head.substr(3);
    while (!fields.empty()) {
        fields.remove_prefix(1);  // '|'
        const std::size_t next = fields.find('|');
        const std::string_view field = fields.substr(0, next);
        const std::size_t colon = field.find(':');
        if (colon != std::string_view::npos) {
            std::string_view value = field.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            response.headers.add(std::string(field.substr(0, colon)), std::string(value));
        }
        if (next == std::string_view::npos) break;
        fields.remove_prefix(next);
    }
    if (lineEnd != std::string_view::npos) response.body = std::string(part.substr(lineEnd + 1));
    return response;
}

// Answers each request with the next scripted answer; once they run out,
// every request fails as a lost connection. Records the requests.
class InputTransport final : public HTTPTransport {
public:
    explicit InputTransport(const std::vector<std::string_view>& parts) {
        for (std::string_view part : parts) answers_.push_back(answer(part));
    }
    explicit InputTransport(std::vector<HTTPResponse> answers) : answers_(answers.begin(), answers.end()) {}

    HTTPResponse perform(const HTTPRequest& request, std::stop_token) override {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        if (answers_.empty()) throw TransportError(TransportError::Code::networkConnectionLost);
        HTTPResponse response = std::move(answers_.front());
        answers_.pop_front();
        response.url = request.url;
        return response;
    }

    std::vector<HTTPRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    std::deque<HTTPResponse> answers_;
    std::vector<HTTPRequest> requests_;
};

}  // namespace ovellin::fuzz
