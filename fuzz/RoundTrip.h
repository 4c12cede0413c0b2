// The round trip every stored record promises: its stored form, written as
// text and read back, is the record again (compared with its own equality,
// or by the stored forms where the record has none), and hashes alike.
#pragma once
#include <functional>
#include <string>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/JSON.h"
#include "fuzz/FuzzSupport.h"

namespace ovellin::fuzz {

template <class Record>
void checkRoundTrip(const Record& record, const char* name) {
    std::string text;
    try {
        text = record.encode().serialized(true);
    } catch (const EncodingError& e) {
        FUZZ_CHECK(false, std::string(name) + " cannot be written: " + e.what());
    }
    try {
        const Record back = Record::decode(JSON::parse(text));
        if constexpr (requires { back == record; }) {
            FUZZ_CHECK(back == record,
                       std::string(name) + ":\n" + text + "\nread back as\n" + back.encode().serialized(true));
            // Equal records hash alike (the hashing rule of Coding.h).
            if constexpr (requires { std::hash<Record>{}(record); }) {
                FUZZ_CHECK(std::hash<Record>{}(back) == std::hash<Record>{}(record), std::string(name) + ": " + text);
            }
        } else {
            FUZZ_CHECK(back.encode() == record.encode(),
                       std::string(name) + ":\n" + text + "\nread back as\n" + back.encode().serialized(true));
        }
    } catch (const DecodingError& e) {
        FUZZ_CHECK(false, std::string(name) + " does not read back: " + e.what() + "\n" + text);
    } catch (const JSONDecodingError& e) {
        FUZZ_CHECK(false, std::string(name) + "'s written form is not JSON: " + e.what() + "\n" + text);
    }
}

}  // namespace ovellin::fuzz
