// A dynamic JSON value with accessors that never fail: a missing key, a null
// or a value of another kind reads as null, empty or nothing, so one odd
// field in a large GitHub answer never loses the rest.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Foundation/Date.h"

namespace ovellin {

// The bytes were not valid JSON text (or nested deeper than JSON::maxDepth).
class JSONDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class JSON {
public:
    enum class Kind { boolean, number, string, array, object, null };
    using Array = std::vector<JSON>;
    using Object = std::map<std::string, JSON, std::less<>>;

    static constexpr int maxDepth = 512;

    JSON();  // null
    JSON(std::nullptr_t);
    JSON(bool value);
    JSON(double value);
    JSON(int value);
    JSON(long value);
    JSON(long long value);
    JSON(unsigned value);
    JSON(unsigned long value);
    JSON(unsigned long long value);
    JSON(std::string value);
    JSON(std::string_view value);
    JSON(const char* value);
    JSON(Array value);
    JSON(Object value);
    JSON(const JSON& other);
    JSON(JSON&& other) noexcept;
    JSON& operator=(const JSON& other);
    JSON& operator=(JSON&& other) noexcept;
    ~JSON();

    Kind kind() const;

    // Accessors; none fails and none converts between kinds.
    const JSON& operator[](std::string_view key) const;   // null unless an object with that key
    const JSON& operator[](const char* key) const { return (*this)[std::string_view(key)]; }
    const JSON& operator[](long long index) const;        // null unless an array and 0 <= index < count
    const JSON& operator[](int index) const { return (*this)[static_cast<long long>(index)]; }
    const JSON& operator[](std::size_t index) const { return (*this)[static_cast<long long>(index)]; }
    const Array& array() const;                            // empty unless an array
    const Object& object() const;                          // empty unless an object
    std::optional<std::string> stringValue() const;        // only a string
    std::optional<std::int64_t> intValue() const;          // a number truncated toward zero, clamped
    std::optional<double> doubleValue() const;             // only a number
    std::optional<bool> boolValue() const;                 // only a bool
    bool isNull() const;
    const Array& nodes() const;                            // self["nodes"] when it is an array, else empty
    std::optional<Date> date() const;                      // ISODate::parse of a string

    // Parses JSON text; throws JSONDecodingError on invalid text or on
    // nesting deeper than maxDepth.
    static JSON parse(std::string_view bytes);
    // JSON text with object keys sorted; `pretty` indents by two spaces.
    // Non-finite numbers are written as null.
    std::string serialized(bool pretty = false) const;

    friend bool operator==(const JSON& a, const JSON& b);

private:
    struct Storage;
    std::unique_ptr<Storage> storage_;
};

}  // namespace ovellin
