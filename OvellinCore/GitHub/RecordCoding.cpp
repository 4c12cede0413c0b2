#include "OvellinCore/GitHub/RecordCoding.h"

#include <cmath>

#include "OvellinCore/Model/ISODate.h"

namespace ovellin::recordcoding {
namespace {

[[noreturn]] void fail(std::string_view key, std::string_view problem) {
    throw DecodingError("key \"" + std::string(key) + "\": " + std::string(problem));
}

const JSON& present(const JSON& object, std::string_view key) {
    const JSON& value = object[key];
    if (value.isNull()) fail(key, "missing");
    return value;
}

std::int64_t wholeNumber(const JSON& value, std::string_view key) {
    auto number = value.doubleValue();
    if (!number) fail(key, "not a number");
    // Only whole numbers inside the 64-bit range are integers.
    if (!std::isfinite(*number) || std::trunc(*number) != *number || *number < -9223372036854775808.0 ||
        *number >= 9223372036854775808.0)
        fail(key, "not an integer");
    return static_cast<std::int64_t>(*number);
}

Date parsedDate(const JSON& value, std::string_view key) {
    auto text = value.stringValue();
    if (!text) fail(key, "not a date text");
    auto date = ISODate::parse(*text);
    if (!date) fail(key, "not an ISO 8601 date");
    return *date;
}

std::vector<std::string> strings(const JSON& value, std::string_view key) {
    if (value.kind() != JSON::Kind::array) fail(key, "not a list");
    std::vector<std::string> texts;
    for (const auto& element : value.array()) {
        auto text = element.stringValue();
        if (!text) fail(key, "not a list of texts");
        texts.push_back(std::move(*text));
    }
    return texts;
}

}  // namespace

JSON dateValue(Date date) { return JSON(ISODate::string(date)); }

void put(JSON::Object& object, std::string_view key, JSON value) {
    object.insert_or_assign(std::string(key), std::move(value));
}
void put(JSON::Object& object, std::string_view key, const std::string& value) { put(object, key, JSON(value)); }
void put(JSON::Object& object, std::string_view key, std::int64_t value) {
    put(object, key, JSON(static_cast<long long>(value)));
}
void put(JSON::Object& object, std::string_view key, bool value) { put(object, key, JSON(value)); }
void put(JSON::Object& object, std::string_view key, Date value) { put(object, key, dateValue(value)); }
void put(JSON::Object& object, std::string_view key, const std::optional<std::string>& value) {
    if (value) put(object, key, *value);
}
void put(JSON::Object& object, std::string_view key, const std::optional<std::int64_t>& value) {
    if (value) put(object, key, *value);
}
void put(JSON::Object& object, std::string_view key, const std::optional<bool>& value) {
    if (value) put(object, key, *value);
}
void put(JSON::Object& object, std::string_view key, const std::optional<Date>& value) {
    if (value) put(object, key, *value);
}
void put(JSON::Object& object, std::string_view key, const std::optional<URL>& value) {
    if (value) put(object, key, value->string());
}
void put(JSON::Object& object, std::string_view key, const std::vector<std::string>& value) {
    JSON::Array array(value.begin(), value.end());
    put(object, key, JSON(std::move(array)));
}

const JSON& object(const JSON& value, std::string_view record) {
    if (value.kind() != JSON::Kind::object) throw DecodingError(std::string(record) + ": not an object");
    return value;
}

std::string requiredString(const JSON& object, std::string_view key) {
    auto text = present(object, key).stringValue();
    if (!text) fail(key, "not a text");
    return *text;
}

std::int64_t requiredInt(const JSON& object, std::string_view key) { return wholeNumber(present(object, key), key); }

bool requiredBool(const JSON& object, std::string_view key) {
    auto flag = present(object, key).boolValue();
    if (!flag) fail(key, "not a boolean");
    return *flag;
}

Date requiredDate(const JSON& object, std::string_view key) { return parsedDate(present(object, key), key); }

std::vector<std::string> requiredStrings(const JSON& object, std::string_view key) {
    return strings(present(object, key), key);
}

const JSON::Array& requiredArray(const JSON& object, std::string_view key) {
    const JSON& value = present(object, key);
    if (value.kind() != JSON::Kind::array) fail(key, "not a list");
    return value.array();
}

std::optional<std::string> optionalString(const JSON& object, std::string_view key) {
    if (object[key].isNull()) return std::nullopt;
    return requiredString(object, key);
}

std::optional<std::int64_t> optionalInt(const JSON& object, std::string_view key) {
    if (object[key].isNull()) return std::nullopt;
    return requiredInt(object, key);
}

std::optional<bool> optionalBool(const JSON& object, std::string_view key) {
    if (object[key].isNull()) return std::nullopt;
    return requiredBool(object, key);
}

std::optional<Date> optionalDate(const JSON& object, std::string_view key) {
    if (object[key].isNull()) return std::nullopt;
    return requiredDate(object, key);
}

std::optional<URL> optionalURL(const JSON& object, std::string_view key) {
    if (object[key].isNull()) return std::nullopt;
    auto url = URL::parse(requiredString(object, key));
    if (!url) fail(key, "not a URL");
    return url;
}

std::optional<std::vector<std::string>> optionalStrings(const JSON& object, std::string_view key) {
    if (object[key].isNull()) return std::nullopt;
    return requiredStrings(object, key);
}

const JSON::Array* optionalArray(const JSON& object, std::string_view key) {
    if (object[key].isNull()) return nullptr;
    return &requiredArray(object, key);
}

}  // namespace ovellin::recordcoding
