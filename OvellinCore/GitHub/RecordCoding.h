// Writing and hashing helpers for the storage form of the GitHub records
// (reading goes through the shared helpers of Coding.h): keys equal to the
// field names, optional fields left out when empty, dates in the stored form.
// Also the one URL reader the records' GitHub readers share.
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

// Each `put` sets one key; the optional forms leave it out when empty.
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

// A URL stored as its text: nothing when missing or null; throws
// DecodingError for another kind or text that is no absolute URL.
std::optional<URL> optionalURL(const JSON& object, std::string_view key);

// A URL in GitHub's JSON: the text when it is an absolute URL, else nothing.
std::optional<URL> urlValue(const JSON& value);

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
