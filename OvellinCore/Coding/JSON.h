// A dynamic JSON value with accessors that never fail: a missing key, a null
// or a value of another kind reads as null, empty or nothing, so one odd
// field in a large GitHub answer never loses the rest.
//
// Values are immutable once built. Arrays, objects and long strings live in
// shared nodes, so copying a JSON value is cheap and safe across threads;
// short strings, numbers and truth values sit inline in the 24-byte value
// itself. A value built in code owns its nodes through reference counts; a
// parsed document keeps all of its nodes in one arena, which lives as long as
// any value taken from the document.
//
// Whole numbers are held exactly as signed or unsigned 64-bit integers (as
// parsed, or as built from an integer type); other numbers as doubles. They
// are converted to a double only when a caller asks for one.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/Date.h"

namespace ovellin {

// The bytes were not valid JSON text (or nested deeper than JSON::maxDepth).
// Its text is plain; where and why the parser stopped is in detail(), which
// belongs in a log, never in front of the user.
class JSONDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    JSONDecodingError(const std::string& message, std::string detail)
        : std::runtime_error(message), detail_(std::move(detail)) {}
    // The parser's own account (position and cause); empty when there is none.
    const std::string& detail() const { return detail_; }

private:
    std::string detail_;
};

class JSON {
public:
    enum class Kind : std::uint8_t { boolean, number, string, array, object, null };
    using Array = std::vector<JSON>;
    using Object = std::map<std::string, JSON, std::less<>>;

    // Containers nested deeper than this are rejected by parse().
    static constexpr int maxDepth = 512;

    JSON() noexcept : raw_{} { setKind(Kind::null); }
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
    // The object of the given members, in any order; of a key given more
    // than once the last value is kept. Equal to the object built from a
    // JSON::Object of the same members, without building the map first.
    using Members = std::vector<std::pair<std::string, JSON>>;
    static JSON fromMembers(Members members);
    JSON(const JSON& other) noexcept;
    JSON(JSON&& other) noexcept {
        std::memcpy(raw_, other.raw_, sizeof raw_);
        other.setKind(Kind::null);
    }
    JSON& operator=(const JSON& other) noexcept;
    JSON& operator=(JSON&& other) noexcept;
    ~JSON() {
        if (holdsNode()) release();
    }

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
    // The number of members of an object, 0 for any other kind; builds no map.
    std::size_t memberCount() const noexcept;
    // The bytes the parsed document this value belongs to holds (its blocks
    // and the items of its arrays; not the maps object() builds), which
    // live as long as the value; 0 for a value built in code or held inline.
    std::size_t documentBytes() const noexcept;
    std::optional<std::string> stringValue() const;        // only a string
    // A number: an integer exactly (one above the signed range clamped to
    // its maximum), a double truncated toward zero and clamped (NaN is 0).
    std::optional<std::int64_t> intValue() const;
    // A number, an integer converted to the nearest double.
    std::optional<double> doubleValue() const;
    // A number held as a 64-bit integer: parsed without fraction or
    // exponent, or built from an integer type.
    bool isInteger() const noexcept;
    // Exact readings: an integer within the type's range, or a whole double
    // below 2^53 in magnitude (where no other integer rounds to it); nothing
    // otherwise, never rounded or clamped.
    std::optional<std::int64_t> int64Value() const;
    std::optional<std::uint64_t> uint64Value() const;
    std::optional<bool> boolValue() const;                 // only a bool
    bool isNull() const noexcept { return kind() == Kind::null; }
    const Array& nodes() const;                            // self["nodes"] when it is an array, else empty
    std::optional<Date> date() const;                      // ISODate::parse of a string

    // Parses JSON text; throws JSONDecodingError on invalid text or on
    // nesting deeper than maxDepth. A number without fraction or exponent
    // within [-2^63, 2^64) becomes an integer, every other number a double.
    static JSON parse(std::string_view bytes);
    // JSON text with object keys sorted; `pretty` indents by two spaces.
    // Integers are written exactly, doubles in the shortest form that reads
    // back the same. Non-finite numbers are written as null; invalid UTF-8 in
    // a text is written as U+FFFD, so the result is always valid JSON.
    std::string serialized(bool pretty = false) const;
    // The same text, handed to `sink` piece by piece while it is written, so
    // a large document never sits in memory whole besides its tree.
    void serialize(const std::function<void(std::string_view)>& sink, bool pretty = false) const;

    // Same kind and equal payloads; objects regardless of key order. Numbers
    // compare by their exact value whatever they are held as: 1 equals 1.0,
    // but 2^53 + 1 does not equal the double 2^53 it would round to. NaN
    // equals nothing.
    friend bool operator==(const JSON& a, const JSON& b);

private:
    struct Node;
    struct LongString;
    struct ArrayNode;
    struct ObjectNode;
    struct Key;
    struct Member;
    struct Arena;
    friend class JSONReader;
    friend struct JSONAccess;

    // raw_[0]: kind. For a string, raw_[1] is the length of an inline text
    // held in raw_[2..23], or kLongText when the text is in a LongString.
    // For a number, raw_[1] says how it is held (NumberForm).
    // Numbers, truth values and node pointers are held in raw_[8..15].
    // A value holding a node keeps the node's arena in raw_[16..23] (null for
    // a node of its own), and raw_[2] is nonzero when the value is a member
    // or item inside that arena, which holds no reference of its own.
    static constexpr std::uint8_t kLongText = 0xFF;
    static constexpr std::size_t kInlineCapacity = 22;
    // An unsigned integer is used only above the signed range, so every
    // whole number has one form.
    enum class NumberForm : std::uint8_t { real, signedInteger, unsignedInteger };

    void setKind(Kind kind) noexcept { raw_[0] = static_cast<unsigned char>(kind); }
    bool holdsNode() const noexcept {
        const Kind k = kind();
        return k == Kind::array || k == Kind::object || (k == Kind::string && raw_[1] == kLongText);
    }
    NumberForm numberForm() const noexcept { return static_cast<NumberForm>(raw_[1]); }
    void setNumber(NumberForm form, const void* payload) noexcept {
        setKind(Kind::number);
        raw_[1] = static_cast<unsigned char>(form);
        std::memcpy(raw_ + 8, payload, 8);
    }
    Node* node() const noexcept;
    Arena* arena() const noexcept {
        Arena* pointer;
        std::memcpy(&pointer, raw_ + 16, sizeof pointer);
        return pointer;
    }
    bool borrowed() const noexcept { return raw_[2] != 0; }
    void setNode(Kind kind, Node* node) noexcept;
    void setText(std::string_view text);
    std::string_view text() const noexcept;  // the string payload (only for strings)
    void retain() const noexcept;
    void release() noexcept;
    static void destroy(Node* node, Kind kind) noexcept;

    alignas(8) unsigned char raw_[24];
};

}  // namespace ovellin
