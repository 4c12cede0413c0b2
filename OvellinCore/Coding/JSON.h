// A dynamic JSON value with accessors that never fail: a missing key, a null
// or a value of another kind reads as null, empty or nothing, so one odd
// field in a large GitHub answer never loses the rest.
//
// Values are immutable once built. Arrays, objects and long strings live in
// shared, reference-counted nodes, so copying a JSON value is cheap and safe
// across threads; short strings, numbers and truth values sit inline in the
// 24-byte value itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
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
    enum class Kind : std::uint8_t { boolean, number, string, array, object, null };
    using Array = std::vector<JSON>;
    using Object = std::map<std::string, JSON, std::less<>>;

    // Containers nested deeper than this are rejected by parse().
    static constexpr int maxDepth = 512;

    JSON() noexcept;  // null
    JSON(std::nullptr_t) noexcept;
    JSON(bool value) noexcept;
    JSON(double value) noexcept;
    JSON(int value) noexcept;
    JSON(long value) noexcept;
    JSON(long long value) noexcept;
    JSON(unsigned value) noexcept;
    JSON(unsigned long value) noexcept;
    JSON(unsigned long long value) noexcept;
    JSON(const std::string& value);
    JSON(std::string_view value);
    JSON(const char* value);  // a null pointer gives null
    JSON(Array value);
    JSON(Object value);
    JSON(const JSON& other) noexcept;
    JSON(JSON&& other) noexcept;
    JSON& operator=(const JSON& other) noexcept;
    JSON& operator=(JSON&& other) noexcept;
    ~JSON();

    Kind kind() const noexcept { return static_cast<Kind>(raw_[0]); }

    // Accessors; none fails and none converts between kinds.
    const JSON& operator[](std::string_view key) const;   // null unless an object with that key
    const JSON& operator[](const char* key) const { return (*this)[std::string_view(key)]; }
    const JSON& operator[](const std::string& key) const { return (*this)[std::string_view(key)]; }
    const JSON& operator[](long long index) const;        // null unless an array and 0 <= index < count
    const JSON& operator[](int index) const { return (*this)[static_cast<long long>(index)]; }
    const JSON& operator[](long index) const { return (*this)[static_cast<long long>(index)]; }
    const JSON& operator[](std::size_t index) const;
    const Array& array() const;                            // empty unless an array
    // Empty unless an object. Objects keep their members in a compact sorted
    // list; this map is built on first use and kept with the value.
    const Object& object() const;
    std::optional<std::string> stringValue() const;        // only a string
    std::optional<std::int64_t> intValue() const;          // a number truncated toward zero, clamped
    std::optional<double> doubleValue() const;             // only a number
    std::optional<bool> boolValue() const;                 // only a bool
    bool isNull() const noexcept { return kind() == Kind::null; }
    const Array& nodes() const;                            // self["nodes"] when it is an array, else empty
    std::optional<Date> date() const;                      // ISODate::parse of a string

    // Parses JSON text; throws JSONDecodingError on invalid text or on
    // nesting deeper than maxDepth. Every number becomes a double.
    static JSON parse(std::string_view bytes);
    // JSON text with object keys sorted; `pretty` indents by two spaces.
    // Non-finite numbers are written as null; invalid UTF-8 in a text is
    // written as U+FFFD, so the result is always valid JSON.
    std::string serialized(bool pretty = false) const;

    // Same kind and equal payloads; numbers by value (NaN equals nothing),
    // objects regardless of key order.
    friend bool operator==(const JSON& a, const JSON& b);

private:
    struct Node;
    struct LongString;
    struct ArrayNode;
    struct ObjectNode;
    struct Member;
    friend class JSONBuilder;
    friend struct JSONAccess;

    // raw_[0]: kind. For a string, raw_[1] is the length of an inline text
    // held in raw_[2..23], or kLongText when the text is in a LongString.
    // Numbers, truth values and node pointers are held in raw_[8..15].
    static constexpr std::uint8_t kLongText = 0xFF;
    static constexpr std::size_t kInlineCapacity = 22;

    void setKind(Kind kind) noexcept { raw_[0] = static_cast<unsigned char>(kind); }
    bool holdsNode() const noexcept;
    Node* node() const noexcept;
    void setNode(Kind kind, Node* node) noexcept;
    void setText(std::string_view text);
    std::string_view text() const noexcept;  // the string payload (only for strings)
    void retain() const noexcept;
    void release() noexcept;
    static void destroy(Node* node, Kind kind) noexcept;

    alignas(8) unsigned char raw_[24];
};

}  // namespace ovellin
