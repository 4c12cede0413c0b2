// A transport that plays back one scripted step per request and records
// every request: for the few cases a real server cannot stage (an answer
// that arrives just as the caller is cancelled, a time-out, another scheme).
#pragma once
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "OvellinCore/HTTP/HTTPTransport.h"
#include "OvellinCore/HTTP/TransportError.h"

namespace ovellin::fakes {

class ScriptedTransport final : public HTTPTransport {
public:
    using Step = std::function<HTTPResponse(const HTTPRequest&, std::stop_token)>;

    void then(Step step) {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
    }
    void thenAnswer(HTTPResponse response) {
        then([response](const HTTPRequest& request, std::stop_token) {
            HTTPResponse r = response;
            r.url = request.url;
            return r;
        });
    }
    void thenFail(TransportError::Code code) {
        then([code](const HTTPRequest&, std::stop_token) -> HTTPResponse { throw TransportError(code); });
    }

    HTTPResponse perform(const HTTPRequest& request, std::stop_token token) override {
        Step step;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (steps_.empty()) throw std::logic_error("ScriptedTransport: no step left for " + request.url.string());
            step = std::move(steps_.front());
            steps_.pop_front();
        }
        return step(request, token);
    }

    std::vector<HTTPRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    std::deque<Step> steps_;
    std::vector<HTTPRequest> requests_;
};

}  // namespace ovellin::fakes
