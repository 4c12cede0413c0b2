// Errors and small helpers for the storage coding of records: every record
// writes itself as a JSON value with keys equal to its field names
// (`JSON encode() const`) and reads itself back strictly
// (`static T decode(const JSON&)`, throwing DecodingError).
//
// Reading: a required key that is missing, null or of another kind throws;
// an optional key that is missing or null reads as nothing, and one of
// another kind throws. Writing: absent optionals are left out, never null.
// Hashing: the records' std::hash specialisations feed their fields, in
// declaration order, through one Hasher.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OvellinCore/Coding/JSON.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/URL.h"

namespace ovellin {

// A stored record is missing a required key or holds a value of the wrong kind.
class DecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A record cannot be written (for example a number that is not finite).
class EncodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace coding {

// MARK: Reading

// `json` itself when it is an object; throws naming `record` otherwise.
const JSON& requireObject(const JSON& json, std::string_view record);
// The value under `key`; throws when it is missing or null.
const JSON& requiredValue(const JSON& object, std::string_view key);
// The value under `key`, or nullptr when it is missing or null.
const JSON* optionalValue(const JSON& object, std::string_view key);

std::string requiredString(const JSON& object, std::string_view key);
std::optional<std::string> optionalString(const JSON& object, std::string_view key);
// Any finite number.
double requiredDouble(const JSON& object, std::string_view key);
std::optional<double> optionalDouble(const JSON& object, std::string_view key);
// A number without fraction within the signed 64-bit range.
std::int64_t requiredInt(const JSON& object, std::string_view key);
std::optional<std::int64_t> optionalInt(const JSON& object, std::string_view key);
bool requiredBool(const JSON& object, std::string_view key);
std::optional<bool> optionalBool(const JSON& object, std::string_view key);
const JSON::Array& requiredArray(const JSON& object, std::string_view key);
const JSON::Array* optionalArray(const JSON& object, std::string_view key);
// Arrays whose every element is a text / a number.
std::vector<std::string> requiredStrings(const JSON& object, std::string_view key);
std::optional<std::vector<std::string>> optionalStrings(const JSON& object, std::string_view key);
std::vector<double> requiredDoubles(const JSON& object, std::string_view key);
std::optional<std::vector<double>> optionalDoubles(const JSON& object, std::string_view key);
// Dates in the stored form (see StoredDate.h).
Date requiredDate(const JSON& object, std::string_view key);
std::optional<Date> optionalDate(const JSON& object, std::string_view key);
// A URL stored as its text; throws for text that is no absolute URL.
std::optional<URL> optionalURL(const JSON& object, std::string_view key);

// For readers that start from the defaults: takes the value when there is one.
template <class T>
void readIfPresent(std::optional<T> value, T& field) {
    if (value) field = std::move(*value);
}

// Each element through `decode` (which throws on a bad element).
template <class Decode>
auto decodeEach(const JSON::Array& array, Decode decode) {
    std::vector<decltype(decode(std::declval<const JSON&>()))> values;
    values.reserve(array.size());
    for (const JSON& element : array) values.push_back(decode(element));
    return values;
}
template <class T>
std::vector<T> requiredList(const JSON& object, std::string_view key) {
    return decodeEach(requiredArray(object, key), [](const JSON& element) { return T::decode(element); });
}
template <class T>
std::optional<std::vector<T>> optionalList(const JSON& object, std::string_view key) {
    const JSON::Array* array = optionalArray(object, key);
    if (!array) return std::nullopt;
    return decodeEach(*array, [](const JSON& element) { return T::decode(element); });
}

// MARK: Writing

// The number, or EncodingError naming `key` when it is not finite.
JSON finiteNumber(double value, std::string_view key);
JSON strings(const std::vector<std::string>& values);
// Every value must be finite (EncodingError otherwise).
JSON finiteNumbers(const std::vector<double>& values, std::string_view key);
template <class T>
JSON list(const std::vector<T>& values) {
    JSON::Array array;
    array.reserve(values.size());
    for (const T& value : values) array.push_back(value.encode());
    return JSON(std::move(array));
}

// The members of a record being written, gathered in a flat list and made
// into one object at the end: the same object as from a JSON::Object, for
// records written by the thousand without a map each.
class Fields {
public:
    explicit Fields(std::size_t expected = 0) { members_.reserve(expected); }
    // Sets `key`; a key set again keeps the last value.
    void set(std::string_view key, JSON value) { members_.emplace_back(std::string(key), std::move(value)); }
    JSON finish() && { return JSON::fromMembers(std::move(members_)); }

private:
    JSON::Members members_;
};

// Each `put` sets one key: dates in the stored form, URLs as their text. The
// optional forms leave the key out when the value is absent.
void put(JSON::Object& object, std::string_view key, JSON value);
void put(JSON::Object& object, std::string_view key, const std::string& value);
void put(JSON::Object& object, std::string_view key, std::int64_t value);
void put(JSON::Object& object, std::string_view key, bool value);
void put(JSON::Object& object, std::string_view key, Date value);
void put(JSON::Object& object, std::string_view key, const URL& value);
void put(JSON::Object& object, std::string_view key, const std::vector<std::string>& value);
void put(JSON::Object& object, std::string_view key, const std::optional<std::string>& value);
void put(JSON::Object& object, std::string_view key, const std::optional<std::int64_t>& value);
void put(JSON::Object& object, std::string_view key, const std::optional<bool>& value);
void put(JSON::Object& object, std::string_view key, const std::optional<Date>& value);
void put(JSON::Object& object, std::string_view key, const std::optional<URL>& value);
// A literal would otherwise be written as `true` through the bool form.
void put(JSON::Object& object, std::string_view key, const char* value) = delete;
// The same for Fields.
void put(Fields& fields, std::string_view key, JSON value);
void put(Fields& fields, std::string_view key, const std::string& value);
void put(Fields& fields, std::string_view key, std::int64_t value);
void put(Fields& fields, std::string_view key, bool value);
void put(Fields& fields, std::string_view key, Date value);
void put(Fields& fields, std::string_view key, const URL& value);
void put(Fields& fields, std::string_view key, const std::vector<std::string>& value);
void put(Fields& fields, std::string_view key, const std::optional<std::string>& value);
void put(Fields& fields, std::string_view key, const std::optional<std::int64_t>& value);
void put(Fields& fields, std::string_view key, const std::optional<bool>& value);
void put(Fields& fields, std::string_view key, const std::optional<Date>& value);
void put(Fields& fields, std::string_view key, const std::optional<URL>& value);
void put(Fields& fields, std::string_view key, const char* value) = delete;

// MARK: Hashing

// Combines field hashes in the order they are added. Values that compare equal
// hash alike: an absent optional differs from every present one, a list adds
// its length, and 0.0 and -0.0 hash the same.
class Hasher {
public:
    template <class T>
    Hasher& add(const T& value) {
        mix(std::hash<T>{}(value));
        return *this;
    }
    Hasher& add(double value) { return add<double>(value == 0 ? 0.0 : value); }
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

}  // namespace coding

}  // namespace ovellin
