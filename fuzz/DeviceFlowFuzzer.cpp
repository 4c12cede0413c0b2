// GitHub's answers to the device-flow sign-in: the code request, then the
// polls of the token endpoint. Input: the answers ("<status>|Name:
// value...\n<body>", separated by "\n=====\n"); the first answers start(),
// the rest the polls.
//
// Only the documented errors come out (Failure, TransportError); a code
// sends the user to https (or http on the loopback) and asks for a finite
// interval of at least the minimum and an expiry within the maximum
// lifetime; a poll ends with a token, a failure or the end of the answers.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include "Ovellin/Services/DeviceFlow.h"
#include "OvellinCore/HTTP/TransportError.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "Platform/Foundation/Cancellation.h"
#include "Platform/Foundation/Date.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ovellin;
    const auto parts = fuzz::split(fuzz::bytes(data, size));
    auto transport = std::make_shared<fuzz::InputTransport>(parts);

    // Virtual time: each wait moves the clock on.
    auto seconds = std::make_shared<std::atomic<double>>(0);
    auto sleeper = std::make_shared<RecordingSleeper>();
    sleeper->onSleep = [seconds](double wait) {
        if (wait > 0) seconds->store(seconds->load() + wait);
    };
    const Date start = dateFromSeconds(1'750'000'000);

    DeviceFlow flow;
    flow.clientID = "Iv1.fuzz";
    flow.scopes = {"repo", "read:org"};
    flow.environment.transport = transport;
    flow.environment.webBase = *URL::parse("https://github.com");
    flow.environment.clock = [seconds, start] { return addingSeconds(start, seconds->load()); };
    flow.environment.sleeper = sleeper;

    try {
        const DeviceFlow::Code code = flow.start();
        const std::string scheme = code.verificationURL.scheme();
        const std::string host = code.verificationURL.host();
        FUZZ_CHECK(scheme == "https" || (scheme == "http" && GitHubHosts::isLoopbackHost(host)),
                   "the user would be sent to " + code.verificationURL.string());
        FUZZ_CHECK(std::isfinite(code.interval) && code.interval >= DeviceFlow::minimumInterval,
                   "interval " + std::to_string(code.interval));
        FUZZ_CHECK(code.expiresAt <= addingSeconds(start, DeviceFlow::maximumLifetime), "the code lives too long");
        (void)flow.poll(code);
    } catch (const DeviceFlow::Failure& failure) {
        FUZZ_CHECK(!failure.localizedDescription().empty(), "a failure without a description");
    } catch (const TransportError&) {
    } catch (const std::exception& e) {
        FUZZ_CHECK(false, std::string("the device flow threw ") + typeid(e).name() + ": " + e.what());
    }
    return 0;
}
