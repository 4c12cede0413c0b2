/*
 * Converts single members of stored JSON records to checked C++ values and back. Reading takes two
 * steps: requiredValue or optionalValue looks up the key and settles what absence means, then a
 * private read function checks the kind and converts, so the required and optional readers of a
 * type accept the same values. The key travels along so that errors can name it. Writing converts
 * each value to JSON and ends in one storing overload of put per target, JSON::Object or Fields.
 * The functions share no state.
 */
#include "OvellinCore/Coding/Coding.h"

#include <cmath>

#include "OvellinCore/Coding/StoredDate.h"

namespace ovellin::coding {

namespace {

// Quotes the key, so fail("id", "is missing") throws with the text "id" is missing. Because it
// never returns, the read functions can dereference their optional right after the check.
[[noreturn]] void fail(std::string_view key, std::string_view problem) {
    throw DecodingError("\"" + std::string(key) + "\" " + std::string(problem));
}

std::string readString(const JSON& value, std::string_view key) {
    auto text = value.stringValue();
    if (!text) fail(key, "is not a text");
    return std::move(*text);
}

// Refuses infinity and NaN with the same message as a value of another kind, matching
// finiteNumber, which refuses to write them.
double readDouble(const JSON& value, std::string_view key) {
    const auto number = value.doubleValue();
    if (!number || !std::isfinite(*number)) fail(key, "is not a number");
    return *number;
}

// Integers take the int64Value path and never pass through double, which would round large ones:
// 9007199254740993 (2^53 + 1) would become 9007199254740992.
std::int64_t readInt(const JSON& value, std::string_view key) {
    if (value.isInteger()) {
        const auto number = value.int64Value();
        if (!number) fail(key, "is not an integer");  // beyond the signed range
        return *number;
    }
    // Written with a fraction or exponent (older builds wrote "1e+18"):
    // any whole double in [-2^63, 2^63), every one of which converts exactly.
    const double number = readDouble(value, key);
    // The bounds differ on purpose. -2^63 fits a signed 64-bit integer, but 2^63 is one above its
    // maximum, and casting it would be undefined behaviour, so this test must stay ahead of the
    // cast. 1e+18 passes; 2.5 fails because trunc gives 2.
    if (std::trunc(number) != number || number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
        fail(key, "is not an integer");
    }
    return static_cast<std::int64_t>(number);
}

bool readBool(const JSON& value, std::string_view key) {
    const auto flag = value.boolValue();
    if (!flag) fail(key, "is not true or false");
    return *flag;
}

// Returns a reference into `value`, not a copy, so the JSON must outlive its use.
const JSON::Array& readArray(const JSON& value, std::string_view key) {
    if (value.kind() != JSON::Kind::array) fail(key, "is not a list");
    return value.array();
}

// One bad element fails the whole list, and the error names the list's key, not the element's
// position.
std::vector<std::string> readStrings(const JSON& value, std::string_view key) {
    return decodeEach(readArray(value, key), [key](const JSON& element) { return readString(element, key); });
}

std::vector<double> readDoubles(const JSON& value, std::string_view key) {
    return decodeEach(readArray(value, key), [key](const JSON& element) { return readDouble(element, key); });
}

}  // namespace

// Meant to run before the members are looked up, since the lookups below don't check the kind of
// `object` themselves. It returns its argument, so the check can be wrapped around the value in an
// expression.
const JSON& requireObject(const JSON& json, std::string_view record) {
    if (json.kind() != JSON::Kind::object) {
        throw DecodingError(std::string(record) + " is not a JSON object");
    }
    return json;
}

// Looking up a missing key yields a null value, so a single isNull test covers both cases.
const JSON& requiredValue(const JSON& object, std::string_view key) {
    const JSON& value = object[key];
    if (value.isNull()) fail(key, "is missing");
    return value;
}

// Only absence is settled here. With optionalInt, {"n": null} reads as nothing, while {"n": "5"}
// gets past this point and throws in readInt.
const JSON* optionalValue(const JSON& object, std::string_view key) {
    const JSON& value = object[key];
    return value.isNull() ? nullptr : &value;
}

std::string requiredString(const JSON& object, std::string_view key) {
    return readString(requiredValue(object, key), key);
}
std::optional<std::string> optionalString(const JSON& object, std::string_view key) {
    const JSON* value = optionalValue(object, key);
    if (!value) return std::nullopt;
    return readString(*value, key);
}

double requiredDouble(const JSON& object, std::string_view key) {
    return readDouble(requiredValue(object, key), key);
}
std::optional<double> optionalDouble(const JSON& object, std::string_view key) {
    const JSON* value = optionalValue(object, key);
    if (!value) return std::nullopt;
    return readDouble(*value, key);
}

std::int64_t requiredInt(const JSON& object, std::string_view key) {
    return readInt(requiredValue(object, key), key);
}
std::optional<std::int64_t> optionalInt(const JSON& object, std::string_view key) {
    const JSON* value = optionalValue(object, key);
    if (!value) return std::nullopt;
    return readInt(*value, key);
}

bool requiredBool(const JSON& object, std::string_view key) { return readBool(requiredValue(object, key), key); }
std::optional<bool> optionalBool(const JSON& object, std::string_view key) {
    const JSON* value = optionalValue(object, key);
    if (!value) return std::nullopt;
    return readBool(*value, key);
}

const JSON::Array& requiredArray(const JSON& object, std::string_view key) {
    return readArray(requiredValue(object, key), key);
}
// A pointer keeps an absent list (nullptr) apart from an empty one without copying the array; it
// points into `object` and is valid only as long as that is.
const JSON::Array* optionalArray(const JSON& object, std::string_view key) {
    const JSON* value = optionalValue(object, key);
    if (!value) return nullptr;
    return &readArray(*value, key);
}

std::vector<std::string> requiredStrings(const JSON& object, std::string_view key) {
    return readStrings(requiredValue(object, key), key);
}
std::optional<std::vector<std::string>> optionalStrings(const JSON& object, std::string_view key) {
    const JSON* value = optionalValue(object, key);
    if (!value) return std::nullopt;
    return readStrings(*value, key);
}

std::vector<double> requiredDoubles(const JSON& object, std::string_view key) {
    return readDoubles(requiredValue(object, key), key);
}
std::optional<std::vector<double>> optionalDoubles(const JSON& object, std::string_view key) {
    const JSON* value = optionalValue(object, key);
    if (!value) return std::nullopt;
    return readDoubles(*value, key);
}

Date requiredDate(const JSON& object, std::string_view key) {
    return StoredDate::decode(requiredValue(object, key), key);
}
std::optional<Date> optionalDate(const JSON& object, std::string_view key) {
    const JSON* value = optionalValue(object, key);
    if (!value) return std::nullopt;
    return StoredDate::decode(*value, key);
}

// A value of another kind already throws in optionalString; text that does not parse throws here,
// with the text itself in the message.
std::optional<URL> optionalURL(const JSON& object, std::string_view key) {
    auto text = optionalString(object, key);
    if (!text) return std::nullopt;
    auto url = URL::parse(*text);
    if (!url) fail(key, "is not a URL: " + *text);
    return url;
}

// The other JSON::Object overloads end here. insert_or_assign makes a key set twice keep the later
// value, where a plain insert would keep the first.
void put(JSON::Object& object, std::string_view key, JSON value) {
    object.insert_or_assign(std::string(key), std::move(value));
}
// Wrapping the value in JSON selects the storing overload; passing the string on as it is would
// call this same function again.
void put(JSON::Object& object, std::string_view key, const std::string& value) { put(object, key, JSON(value)); }
// std::int64_t is plain long on some platforms, a type distinct from long long even at equal
// width; the cast gives the JSON constructor the same type everywhere.
void put(JSON::Object& object, std::string_view key, std::int64_t value) {
    put(object, key, JSON(static_cast<long long>(value)));
}
void put(JSON::Object& object, std::string_view key, bool value) { put(object, key, JSON(value)); }
void put(JSON::Object& object, std::string_view key, Date value) { put(object, key, StoredDate::encode(value)); }
void put(JSON::Object& object, std::string_view key, const URL& value) { put(object, key, value.string()); }
void put(JSON::Object& object, std::string_view key, const std::vector<std::string>& value) {
    put(object, key, strings(value));
}
// An absent value leaves the object untouched, so it does not remove an earlier value: after
// putting "a", putting nullopt under the same key keeps "a".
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
    if (value) put(object, key, *value);
}

// Fields appends without searching for the key, so repeated keys stay in the list until finish()
// builds the object. The overloads below mirror those for JSON::Object; a change to one set
// belongs in the other too, or a record's form would depend on the target used.
void put(Fields& fields, std::string_view key, JSON value) { fields.set(key, std::move(value)); }
void put(Fields& fields, std::string_view key, const std::string& value) { put(fields, key, JSON(value)); }
void put(Fields& fields, std::string_view key, std::int64_t value) {
    put(fields, key, JSON(static_cast<long long>(value)));
}
void put(Fields& fields, std::string_view key, bool value) { put(fields, key, JSON(value)); }
void put(Fields& fields, std::string_view key, Date value) { put(fields, key, StoredDate::encode(value)); }
void put(Fields& fields, std::string_view key, const URL& value) { put(fields, key, value.string()); }
void put(Fields& fields, std::string_view key, const std::vector<std::string>& value) {
    put(fields, key, strings(value));
}
void put(Fields& fields, std::string_view key, const std::optional<std::string>& value) {
    if (value) put(fields, key, *value);
}
void put(Fields& fields, std::string_view key, const std::optional<std::int64_t>& value) {
    if (value) put(fields, key, *value);
}
void put(Fields& fields, std::string_view key, const std::optional<bool>& value) {
    if (value) put(fields, key, *value);
}
void put(Fields& fields, std::string_view key, const std::optional<Date>& value) {
    if (value) put(fields, key, *value);
}
void put(Fields& fields, std::string_view key, const std::optional<URL>& value) {
    if (value) put(fields, key, *value);
}

// JSON has no notation for infinity or NaN. put has no overload for double, so a number is written
// as put(object, key, finiteNumber(x, key)), which brings it through this check.
JSON finiteNumber(double value, std::string_view key) {
    if (!std::isfinite(value)) {
        throw EncodingError("\"" + std::string(key) + "\" holds a number that is not finite");
    }
    return JSON(value);
}

// An empty vector becomes an empty array, which optionalStrings reads back as an empty list rather
// than as nothing.
JSON strings(const std::vector<std::string>& values) {
    JSON::Array array;
    array.reserve(values.size());
    for (const auto& value : values) array.emplace_back(value);
    return JSON(std::move(array));
}

// The first value that is not finite throws and the partly built array is dropped, so no shortened
// list is ever returned.
JSON finiteNumbers(const std::vector<double>& values, std::string_view key) {
    JSON::Array array;
    array.reserve(values.size());
    for (double value : values) array.push_back(finiteNumber(value, key));
    return JSON(std::move(array));
}

}  // namespace ovellin::coding
