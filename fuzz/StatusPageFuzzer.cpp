// GitHub's public status page as the Attention card reads it: the
// components document parses to the Actions state or to nothing, never
// fails, and a state read is stored and read back unchanged. Fetched
// through the client, any answer (the input as its body) gives a state or
// nothing, and no error escapes.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/Watchers/ServiceStatus.h"
#include "fuzz/FuzzClient.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/RoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ovellin;
    const std::string_view input = fuzz::bytes(data, size);
    std::optional<ServiceStatus> parsed;
    try {
        const JSON document = JSON::parse(input);
        parsed = ServiceStatus::parse(document);
        if (parsed) {
            fuzz::checkRoundTrip(*parsed, "ServiceStatus");
            (void)parsed->actionsState();
        }
    } catch (const JSONDecodingError&) {
    }

    HTTPResponse answer;
    answer.status = 200;
    answer.body = std::string(input);
    auto transport = std::make_shared<fuzz::InputTransport>(std::vector<HTTPResponse>{answer});
    const auto client = fuzz::makeClient(transport);
    std::optional<ServiceStatus> fetched;
    try {
        fetched = ServiceStatus::fetch(*client);
    } catch (const std::exception& e) {
        FUZZ_CHECK(false, std::string("fetching the status page threw: ") + e.what());
    }
    FUZZ_CHECK(fetched == parsed, "the fetched page reads otherwise than the document");
    return 0;
}
