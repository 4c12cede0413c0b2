// The shared nodes behind JSON values and the internal access to a value's
// bytes, for the value, its reader and its writer. Not for other callers.
#pragma once
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <span>
#include <string_view>
#include <vector>

#include "OvellinCore/Coding/JSON.h"

namespace ovellin {

// Shared payloads. A node is never changed after it is built, so any number
// of values (on any thread) may point at it. `refs` counts the values that
// own a node of its own; a node inside an arena leaves it unused, since the
// arena counts for all of its nodes.
struct JSON::Node {
    std::atomic<std::size_t> refs{1};
};

struct JSON::LongString : Node {
    std::size_t size = 0;
    char* data() noexcept { return reinterpret_cast<char*>(this + 1); }

    static std::size_t bytesFor(std::size_t size) noexcept { return sizeof(LongString) + size; }
    static LongString* make(void* memory, std::string_view text) noexcept {
        auto* string = new (memory) LongString;
        string->size = text.size();
        std::memcpy(string->data(), text.data(), text.size());
        return string;
    }
    static LongString* make(std::string_view text) { return make(::operator new(bytesFor(text.size())), text); }
    static void free(LongString* string) noexcept {
        string->~LongString();
        ::operator delete(string);
    }
};

// An object member's key: its bytes, after its first eight bytes read as a
// big-endian number, which orders like the bytes themselves, so sorting and
// searching mostly compare one integer. A parsed document stores each
// distinct key once.
struct JSON::Key {
    std::uint64_t prefix = 0;
    std::size_t size = 0;
    std::uint32_t serial = 0;  // the reader's number for the key within its document

    const char* data() const noexcept { return reinterpret_cast<const char*>(this + 1); }
    std::string_view text() const noexcept { return {data(), size}; }

    static std::uint64_t prefixOf(std::string_view text) noexcept {
        std::uint64_t prefix = 0;
        if (!text.empty()) std::memcpy(&prefix, text.data(), text.size() < 8 ? text.size() : 8);
        if constexpr (std::endian::native == std::endian::little) prefix = __builtin_bswap64(prefix);
        return prefix;
    }
    // Room for a key of `size` bytes, rounded up so what follows stays aligned.
    static std::size_t bytesFor(std::size_t size) noexcept { return (sizeof(Key) + size + 7) & ~std::size_t{7}; }
    // The bytes are followed by zeros up to the end of their room, so they
    // can be compared a word at a time.
    static Key* make(void* memory, std::string_view text) noexcept {
        auto* key = new (memory) Key;
        key->prefix = prefixOf(text);
        key->size = text.size();
        char* bytes = reinterpret_cast<char*>(key + 1);
        if (!text.empty()) std::memcpy(bytes, text.data(), text.size());
        std::memset(bytes + text.size(), 0, bytesFor(text.size()) - sizeof(Key) - text.size());
        return key;
    }
    // Byte order, as std::map orders std::string.
    static bool less(const Key& a, const Key& b) noexcept {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return a.text() < b.text();
    }
};

struct JSON::Member {
    const Key* key;
    JSON value;

    std::string_view name() const noexcept { return key->text(); }
};

struct JSON::ArrayNode : Node {
    Array items;
};

// Members sorted by key (byte order, as std::map orders std::string), keys
// unique, stored right after the node in the same block; a node built in
// code keeps its keys' bytes after the members. The std::map that object()
// hands out is built from them on first use.
struct JSON::ObjectNode : Node {
    std::size_t count = 0;
    mutable std::atomic<Object*> map{nullptr};

    Member* members() noexcept { return reinterpret_cast<Member*>(this + 1); }
    const Member* members() const noexcept { return reinterpret_cast<const Member*>(this + 1); }

    static std::size_t bytesFor(std::size_t capacity) noexcept {
        static_assert(sizeof(ObjectNode) % alignof(Member) == 0, "members follow the node");
        return sizeof(ObjectNode) + capacity * sizeof(Member);
    }
    // The caller constructs the members and sets count.
    static ObjectNode* make(void* memory) noexcept { return new (memory) ObjectNode; }
    // Frees a node of its own (not one in an arena).
    static void free(ObjectNode* node) noexcept {
        for (std::size_t i = 0; i < node->count; ++i) node->members()[i].~Member();
        delete node->map.load(std::memory_order_acquire);
        node->~ObjectNode();
        ::operator delete(node);
    }
};

// The nodes of one parsed document: carved from a few large blocks and freed
// together when the last value that uses any of them goes. Members and items
// inside the arena hold no references; a value taken out of it (a copy) holds
// one on the whole arena.
struct JSON::Arena {
    std::atomic<std::size_t> refs{1};

    // A block of `size` bytes of room, plus the header.
    struct Block {
        Block* next;
        std::size_t size;
    };

    // Room for `bytes` (rounded up to a multiple of 8). `expected` is a guess
    // of how much more the caller will ask for, which sizes a new block.
    void* allocate(std::size_t bytes, std::size_t expected) {
        bytes = (bytes + 7) & ~std::size_t{7};
        if (static_cast<std::size_t>(limit_ - cursor_) < bytes) addBlock(bytes, expected);
        char* memory = cursor_;
        cursor_ += bytes;
        return memory;
    }
    // Arrays keep their items in a vector of their own, freed with the arena.
    void adopt(ArrayNode* array) { arrays_.push_back(array); }
    // Maps that object() builds for the arena's objects, made under this
    // mutex and kept until the arena goes.
    std::mutex& mapsMutex() noexcept { return mapsMutex_; }
    void keep(Object* map) { maps_.push_back(map); }

    // An arena with room for `expected` bytes in its first block.
    static Arena* make(std::size_t expected);
    // The bytes the arena and its blocks take, and its arrays' items.
    std::size_t bytes() const noexcept;
    void release() noexcept {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(this);
    }

private:
    Arena() = default;
    ~Arena() = default;
    void addBlock(std::size_t bytes, std::size_t expected);
    static void destroy(Arena* arena) noexcept;

    char* cursor_ = nullptr;
    char* limit_ = nullptr;
    std::size_t firstBlock_ = 0;  // its size
    Block* blocks_ = nullptr;  // further blocks; the first one follows the arena itself
    std::vector<ArrayNode*> arrays_;
    std::mutex mapsMutex_;
    std::vector<Object*> maps_;
};

// Internal access for the helpers below.
struct JSONAccess {
    static JSON::ArrayNode* arrayNode(const JSON& json) noexcept {
        return static_cast<JSON::ArrayNode*>(json.node());
    }
    static JSON::ObjectNode* objectNode(const JSON& json) noexcept {
        return static_cast<JSON::ObjectNode*>(json.node());
    }
    static JSON::Arena* arena(const JSON& json) noexcept { return json.arena(); }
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
    // A text short enough to sit in the value itself.
    static JSON inlineString(std::string_view text) noexcept {
        JSON json;
        json.setKind(JSON::Kind::string);
        json.raw_[1] = static_cast<unsigned char>(text.size());
        if (!text.empty()) std::memcpy(json.raw_ + 2, text.data(), text.size());
        return json;
    }
    static constexpr std::size_t inlineCapacity = JSON::kInlineCapacity;
    // The bytes of a value written straight into 24 bytes of storage (zeroed
    // beforehand) that will be used as a JSON value, as the value lays them
    // out; for building many values in place without a temporary each.
    static void placeNull(unsigned char* raw) noexcept { raw[0] = static_cast<unsigned char>(JSON::Kind::null); }
    static void placeTruth(unsigned char* raw, bool value) noexcept {
        raw[0] = static_cast<unsigned char>(JSON::Kind::boolean);
        raw[8] = value ? 1 : 0;
    }
    static void placeNumber(unsigned char* raw, Form form, const void* payload) noexcept {
        raw[0] = static_cast<unsigned char>(JSON::Kind::number);
        raw[1] = static_cast<unsigned char>(form);
        std::memcpy(raw + 8, payload, 8);
    }
    static void placeInlineString(unsigned char* raw, std::string_view text) noexcept {
        raw[0] = static_cast<unsigned char>(JSON::Kind::string);
        raw[1] = static_cast<unsigned char>(text.size());
        if (!text.empty()) std::memcpy(raw + 2, text.data(), text.size());
    }
    // A value inside an arena, holding no reference.
    static void placeArenaNode(unsigned char* raw, JSON::Kind kind, JSON::Node* node, JSON::Arena* arena) noexcept {
        raw[0] = static_cast<unsigned char>(kind);
        raw[1] = kind == JSON::Kind::string ? JSON::kLongText : 0;
        raw[2] = 1;
        std::memcpy(raw + 8, &node, sizeof node);
        std::memcpy(raw + 16, &arena, sizeof arena);
    }
    // Turns a value inside an arena into one that holds the reference the
    // caller passes on to it.
    static void adoptReference(JSON& json) noexcept { json.raw_[2] = 0; }
    static bool holdsNode(const JSON& json) noexcept { return json.holdsNode(); }
    static bool boolean(const JSON& json) noexcept { return json.raw_[8] != 0; }
    static std::string_view text(const JSON& json) noexcept { return json.text(); }
    // The same, for the writer's inner loop.
    static std::string_view inlinedText(const JSON& json) noexcept {
        if (json.raw_[1] == JSON::kLongText) {
            const auto* string = static_cast<const JSON::LongString*>(node(json));
            return {reinterpret_cast<const char*>(string + 1), string->size};
        }
        return {reinterpret_cast<const char*>(json.raw_ + 2), json.raw_[1]};
    }
    static const JSON::Node* node(const JSON& json) noexcept {
        const JSON::Node* pointer;
        std::memcpy(&pointer, json.raw_ + 8, sizeof pointer);
        return pointer;
    }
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
