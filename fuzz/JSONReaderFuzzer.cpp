// The JSON reader and writer: text that reads gives a value whose written
// form reads back equal and is written again byte for byte the same, in
// both layouts; text that does not read fails with JSONDecodingError alone.
// The reader accepts and refuses exactly what nlohmann/json (the library it
// replaced, and still the test fakes' reader) does, with the same error
// text, and reads the same value.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "OvellinCore/Coding/JSON.h"
#include "fuzz/FuzzSupport.h"

namespace {

using ovellin::JSON;
using ovellin::JSONDecodingError;

// Nesting of the text's containers at their deepest, ignoring strings.
int jsonFuzzDepth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// Every member and element again through the accessors, which never fail.
void jsonFuzzVisit(const JSON& value, int budget) {
    if (budget <= 0) return;
    (void)value.stringValue();
    (void)value.intValue();
    (void)value.doubleValue();
    (void)value.int64Value();
    (void)value.uint64Value();
    (void)value.date();
    for (const auto& [key, member] : value.object()) {
        FUZZ_CHECK(value[key] == member, key);
        jsonFuzzVisit(member, budget - 1);
    }
    const JSON::Array& items = value.array();
    for (std::size_t i = 0; i < items.size(); ++i) {
        FUZZ_CHECK(value[i] == items[i]);
        jsonFuzzVisit(items[i], budget - 1);
    }
    FUZZ_CHECK(value[static_cast<long long>(-1)].isNull());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = ovellin::fuzz::bytes(data, size);

    std::optional<JSON> value;
    std::string error;
    try {
        value = JSON::parse(text);
    } catch (const JSONDecodingError& e) {
        error = e.detail().empty() ? e.what() : e.detail();
    }

    std::optional<nlohmann::json> reference;
    std::string referenceError;
    try {
        reference = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        referenceError = e.what();
    }

    const bool tooDeep = jsonFuzzDepth(text) > JSON::maxDepth;
    if (!tooDeep) {
        FUZZ_CHECK(value.has_value() == reference.has_value(), "ours: " + error + " / nlohmann: " + referenceError);
        if (!value) FUZZ_CHECK(error == referenceError, "ours: " + error + "\nnlohmann: " + referenceError);
    }
    if (!value) return 0;

    FUZZ_CHECK(*value == *value);
    const std::string compact = value->serialized();
    const std::string pretty = value->serialized(true);
    for (const std::string* written : {&compact, &pretty}) {
        JSON back;
        try {
            back = JSON::parse(*written);
        } catch (const JSONDecodingError& e) {
            FUZZ_CHECK(false, "the written form does not read: " + std::string(e.what()));
        }
        FUZZ_CHECK(back == *value, *written);
        FUZZ_CHECK(back.serialized() == compact, *written);
    }
    if (reference) {
        // The same value as the reference reads (its own written form, read by us).
        const JSON fromReference = JSON::parse(reference->dump());
        FUZZ_CHECK(fromReference == *value, reference->dump() + " vs " + compact);
    }
    jsonFuzzVisit(*value, 64);
    return 0;
}
