// The shared nodes behind JSON values and the internal access to a value's
// bytes, for the value, its parser and its writer. Not for other callers.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <string_view>

#include "OvellinCore/Coding/JSON.h"

namespace ovellin {

// Shared payloads. A node is never changed after it is built, so any number
// of values (on any thread) may point at it.
struct JSON::Node {
    std::atomic<std::size_t> refs{1};
};

struct JSON::LongString : Node {
    std::size_t size = 0;
    char* data() noexcept { return reinterpret_cast<char*>(this + 1); }

    static LongString* make(std::string_view text) {
        void* memory = ::operator new(sizeof(LongString) + text.size());
        auto* string = new (memory) LongString;
        string->size = text.size();
        std::memcpy(string->data(), text.data(), text.size());
        return string;
    }
    static void free(LongString* string) noexcept {
        string->~LongString();
        ::operator delete(string);
    }
};

// An object member; `key` always holds a string, so keys up to 22 bytes
// need no allocation of their own.
struct JSON::Member {
    JSON key;
    JSON value;
};

struct JSON::ArrayNode : Node {
    Array items;
};

// Members sorted by key (byte order, as std::map orders std::string), keys
// unique, stored right after the node in the same allocation. The std::map
// that object() hands out is built from them on first use.
struct JSON::ObjectNode : Node {
    std::size_t count = 0;
    mutable std::atomic<Object*> map{nullptr};

    Member* members() noexcept { return reinterpret_cast<Member*>(this + 1); }
    const Member* members() const noexcept { return reinterpret_cast<const Member*>(this + 1); }

    // Room for `capacity` members; the caller constructs them and sets count.
    static ObjectNode* allocate(std::size_t capacity) {
        static_assert(sizeof(ObjectNode) % alignof(Member) == 0, "members follow the node");
        void* memory = ::operator new(sizeof(ObjectNode) + capacity * sizeof(Member));
        return new (memory) ObjectNode;
    }
    static void free(ObjectNode* node) noexcept {
        for (std::size_t i = 0; i < node->count; ++i) node->members()[i].~Member();
        delete node->map.load(std::memory_order_acquire);
        node->~ObjectNode();
        ::operator delete(node);
    }
};

// Internal access for the helpers below.
struct JSONAccess {
    static JSON::ArrayNode* arrayNode(const JSON& json) noexcept {
        return static_cast<JSON::ArrayNode*>(json.node());
    }
    static JSON::ObjectNode* objectNode(const JSON& json) noexcept {
        return static_cast<JSON::ObjectNode*>(json.node());
    }
    // Numbers. The payload readers assume the number is held in that form.
    using Form = JSON::NumberForm;
    static Form form(const JSON& json) noexcept { return json.numberForm(); }
    static double real(const JSON& json) noexcept { return payload<double>(json); }
    static std::int64_t signedInteger(const JSON& json) noexcept { return payload<std::int64_t>(json); }
    static std::uint64_t unsignedInteger(const JSON& json) noexcept { return payload<std::uint64_t>(json); }
    // Any number as a double (an integer rounded to the nearest one).
    static double number(const JSON& json) noexcept {
        switch (json.numberForm()) {
        case Form::signedInteger: return static_cast<double>(signedInteger(json));
        case Form::unsignedInteger: return static_cast<double>(unsignedInteger(json));
        case Form::real: break;
        }
        return real(json);
    }
    static JSON signedNumber(std::int64_t value) noexcept {
        JSON json;
        json.setNumber(Form::signedInteger, &value);
        return json;
    }
    // In the signed form when it fits, so each whole number has one form.
    static JSON unsignedNumber(std::uint64_t value) noexcept {
        JSON json;
        constexpr auto signedMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        json.setNumber(value > signedMax ? Form::unsignedInteger : Form::signedInteger, &value);
        return json;
    }
    static JSON realNumber(double value) noexcept {
        JSON json;
        json.setNumber(Form::real, &value);
        return json;
    }
    static JSON truth(bool value) noexcept {
        JSON json;
        json.setKind(JSON::Kind::boolean);
        json.raw_[8] = value ? 1 : 0;
        return json;
    }
    // A text; short ones are copied into the value without a call.
    static JSON string(std::string_view text) {
        if (text.size() > JSON::kInlineCapacity) return JSON(text);
        JSON json;
        json.setKind(JSON::Kind::string);
        json.raw_[1] = static_cast<unsigned char>(text.size());
        if (!text.empty()) std::memcpy(json.raw_ + 2, text.data(), text.size());
        return json;
    }
    static bool boolean(const JSON& json) noexcept { return json.raw_[8] != 0; }
    static std::string_view text(const JSON& json) noexcept { return json.text(); }
    static std::span<const JSON::Member> members(const JSON& json) noexcept {
        const JSON::ObjectNode* object = objectNode(json);
        return {object->members(), object->count};
    }

private:
    template <class T>
    static T payload(const JSON& json) noexcept {
        T value;
        std::memcpy(&value, json.raw_ + 8, sizeof value);
        return value;
    }
};

}  // namespace ovellin
