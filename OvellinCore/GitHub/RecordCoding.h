// Helpers for the storage coding and hashing of the GitHub records: keys
// equal to field names, optional fields left out when empty, dates as ISO 8601
// text to the second, and strict reading that throws DecodingError.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "OvellinCore/Model/Coding.h"
#include "OvellinCore/Model/JSON.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/URL.h"

namespace ovellin::recordcoding {

// Writing. Each `put` sets one key; the optional forms leave it out when empty.
JSON dateValue(Date date);
void put(JSON::Object& object, std::string_view key, JSON value);
void put(JSON::Object& object, std::string_view key, const std::string& value);
void put(JSON::Object& object, std::string_view key, std::int64_t value);
void put(JSON::Object& object, std::string_view key, bool value);
void put(JSON::Object& object, std::string_view key, Date value);
void put(JSON::Object& object, std::string_view key, const std::optional<std::string>& value);
void put(JSON::Object& object, std::string_view key, const std::optional<std::int64_t>& value);
void put(JSON::Object& object, std::string_view key, const std::optional<bool>& value);
void put(JSON::Object& object, std::string_view key, const std::optional<Date>& value);
void put(JSON::Object& object, std::string_view key, const std::optional<URL>& value);
void put(JSON::Object& object, std::string_view key, const std::vector<std::string>& value);

template <class T>
JSON encodeList(const std::vector<T>& values) {
    JSON::Array array;
    array.reserve(values.size());
    for (const auto& value : values) array.push_back(value.encode());
    return JSON(std::move(array));
}

// Reading. `object` checks that the value is an object; the `required*`
// forms throw DecodingError when the key is missing, null or of another
// kind; the `optional*` forms give nothing for a missing or null key and
// throw for another kind.
const JSON& object(const JSON& value, std::string_view record);
std::string requiredString(const JSON& object, std::string_view key);
std::int64_t requiredInt(const JSON& object, std::string_view key);
bool requiredBool(const JSON& object, std::string_view key);
Date requiredDate(const JSON& object, std::string_view key);
std::vector<std::string> requiredStrings(const JSON& object, std::string_view key);
const JSON::Array& requiredArray(const JSON& object, std::string_view key);
std::optional<std::string> optionalString(const JSON& object, std::string_view key);
std::optional<std::int64_t> optionalInt(const JSON& object, std::string_view key);
std::optional<bool> optionalBool(const JSON& object, std::string_view key);
std::optional<Date> optionalDate(const JSON& object, std::string_view key);
std::optional<URL> optionalURL(const JSON& object, std::string_view key);
std::optional<std::vector<std::string>> optionalStrings(const JSON& object, std::string_view key);
const JSON::Array* optionalArray(const JSON& object, std::string_view key);

template <class T>
std::vector<T> decodeList(const JSON::Array& array) {
    std::vector<T> values;
    values.reserve(array.size());
    for (const auto& element : array) values.push_back(T::decode(element));
    return values;
}

// Hashing: fields fed in declaration order.
class Hasher {
public:
    template <class T>
    Hasher& add(const T& value) {
        mix(std::hash<T>{}(value));
        return *this;
    }
    Hasher& add(Date value) { return add(value.time_since_epoch().count()); }
    Hasher& add(const URL& value) { return add(value.string()); }
    template <class T>
    Hasher& add(const std::optional<T>& value) {
        if (!value) {
            mix(0x9e3779b9u);
            return *this;
        }
        mix(1);
        return add(*value);
    }
    template <class T>
    Hasher& add(const std::vector<T>& values) {
        mix(values.size());
        for (const auto& value : values) add(value);
        return *this;
    }
    template <class T>
    Hasher& add(const std::set<T>& values) {
        mix(values.size());
        for (const auto& value : values) add(value);
        return *this;
    }
    std::size_t value() const { return seed_; }

private:
    void mix(std::size_t h) { seed_ ^= h + 0x9e3779b97f4a7c15ull + (seed_ << 6) + (seed_ >> 2); }
    std::size_t seed_ = 0;
};

}  // namespace ovellin::recordcoding
