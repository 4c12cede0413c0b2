#include "OvellinCore/Coding/JSON.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <span>
#include <utility>

#include <nlohmann/json.hpp>

#include "OvellinCore/Coding/ISODate.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/Unicode.h"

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
    static double number(const JSON& json) noexcept {
        double value;
        std::memcpy(&value, json.raw_ + 8, sizeof value);
        return value;
    }
    static bool boolean(const JSON& json) noexcept { return json.raw_[8] != 0; }
    static std::string_view text(const JSON& json) noexcept { return json.text(); }
    static std::span<const JSON::Member> members(const JSON& json) noexcept {
        const JSON::ObjectNode* object = objectNode(json);
        return {object->members(), object->count};
    }
};

namespace {

const JSON& nullValue() {
    static const JSON value;
    return value;
}

const JSON::Array& emptyArray() {
    static const JSON::Array value;
    return value;
}

const JSON::Object& emptyObject() {
    static const JSON::Object value;
    return value;
}

}  // namespace

// MARK: - Storage

bool JSON::holdsNode() const noexcept {
    switch (kind()) {
    case Kind::array:
    case Kind::object:
        return true;
    case Kind::string:
        return raw_[1] == kLongText;
    default:
        return false;
    }
}

JSON::Node* JSON::node() const noexcept {
    Node* pointer;
    std::memcpy(&pointer, raw_ + 8, sizeof pointer);
    return pointer;
}

void JSON::setNode(Kind kind, Node* node) noexcept {
    setKind(kind);
    raw_[1] = kind == Kind::string ? kLongText : 0;
    std::memcpy(raw_ + 8, &node, sizeof node);
}

void JSON::setText(std::string_view text) {
    if (text.size() <= kInlineCapacity) {
        setKind(Kind::string);
        raw_[1] = static_cast<unsigned char>(text.size());
        if (!text.empty()) std::memcpy(raw_ + 2, text.data(), text.size());
    } else {
        setNode(Kind::string, LongString::make(text));
    }
}

std::string_view JSON::text() const noexcept {
    if (raw_[1] == kLongText) {
        auto* string = static_cast<LongString*>(node());
        return {string->data(), string->size};
    }
    return {reinterpret_cast<const char*>(raw_ + 2), raw_[1]};
}

void JSON::retain() const noexcept {
    if (holdsNode()) node()->refs.fetch_add(1, std::memory_order_relaxed);
}

void JSON::release() noexcept {
    if (!holdsNode()) return;
    Node* pointer = node();
    const Kind nodeKind = kind();
    setKind(Kind::null);
    if (pointer->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(pointer, nodeKind);
}

// Frees a node whose last reference is gone. Nested containers are freed from
// a work list instead of by recursion, so a value of any depth is destroyed
// without exhausting the stack.
void JSON::destroy(Node* node, Kind kind) noexcept {
    if (kind == Kind::string) {
        LongString::free(static_cast<LongString*>(node));
        return;
    }
    struct Pending {
        Node* node;
        Kind kind;
    };
    std::vector<Pending> pending;
    // Takes over a child's container when this was its last reference;
    // the child is left null so its own destructor does nothing.
    auto detach = [&pending](JSON& child) noexcept {
        const Kind childKind = child.kind();
        if (childKind != Kind::array && childKind != Kind::object) return;
        Node* childNode = child.node();
        child.setKind(Kind::null);
        if (childNode->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        try {
            pending.push_back({childNode, childKind});
        } catch (...) {
            destroy(childNode, childKind);  // out of memory: fall back to recursion
        }
    };
    for (;;) {
        if (kind == Kind::array) {
            auto* array = static_cast<ArrayNode*>(node);
            for (JSON& item : array->items) detach(item);
            delete array;
        } else {
            auto* object = static_cast<ObjectNode*>(node);
            // The cached map only holds further references to the members'
            // values, so dropping it never frees a node.
            delete object->map.exchange(nullptr, std::memory_order_acq_rel);
            Member* members = object->members();
            for (std::size_t i = 0; i < object->count; ++i) detach(members[i].value);
            ObjectNode::free(object);
        }
        if (pending.empty()) return;
        node = pending.back().node;
        kind = pending.back().kind;
        pending.pop_back();
    }
}

// MARK: - Construction

JSON::JSON() noexcept : raw_{} { setKind(Kind::null); }
JSON::JSON(std::nullptr_t) noexcept : JSON() {}

JSON::JSON(bool value) noexcept : raw_{} {
    setKind(Kind::boolean);
    raw_[8] = value ? 1 : 0;
}

JSON::JSON(double value) noexcept : raw_{} {
    setKind(Kind::number);
    std::memcpy(raw_ + 8, &value, sizeof value);
}

JSON::JSON(int value) noexcept : JSON(static_cast<double>(value)) {}
JSON::JSON(long value) noexcept : JSON(static_cast<double>(value)) {}
JSON::JSON(long long value) noexcept : JSON(static_cast<double>(value)) {}
JSON::JSON(unsigned value) noexcept : JSON(static_cast<double>(value)) {}
JSON::JSON(unsigned long value) noexcept : JSON(static_cast<double>(value)) {}
JSON::JSON(unsigned long long value) noexcept : JSON(static_cast<double>(value)) {}

JSON::JSON(const std::string& value) : JSON(std::string_view(value)) {}

JSON::JSON(std::string_view value) : raw_{} { setText(value); }

JSON::JSON(const char* value) : raw_{} {
    if (value == nullptr) {
        setKind(Kind::null);
    } else {
        setText(value);
    }
}

JSON::JSON(Array value) : raw_{} {
    auto* array = new ArrayNode;
    array->items = std::move(value);
    setNode(Kind::array, array);
}

JSON::JSON(Object value) : raw_{} {
    // The map is already sorted by key with unique keys.
    ObjectNode* object = ObjectNode::allocate(value.size());
    try {
        for (auto& [key, member] : value) {
            new (object->members() + object->count) Member{JSON(std::string_view(key)), std::move(member)};
            ++object->count;
        }
    } catch (...) {
        ObjectNode::free(object);
        throw;
    }
    setNode(Kind::object, object);
}

JSON::JSON(const JSON& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    retain();
}

JSON::JSON(JSON&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.setKind(Kind::null);
}

JSON& JSON::operator=(const JSON& other) noexcept {
    if (this == &other) return *this;
    // `other` may live inside this value's own tree: take its bytes and a
    // reference before letting go of the old payload.
    unsigned char copy[sizeof raw_];
    std::memcpy(copy, other.raw_, sizeof raw_);
    other.retain();
    release();
    std::memcpy(raw_, copy, sizeof raw_);
    return *this;
}

JSON& JSON::operator=(JSON&& other) noexcept {
    if (this == &other) return *this;
    unsigned char copy[sizeof raw_];
    std::memcpy(copy, other.raw_, sizeof raw_);
    other.setKind(Kind::null);
    release();
    std::memcpy(raw_, copy, sizeof raw_);
    return *this;
}

JSON::~JSON() { release(); }

// MARK: - Accessors

const JSON& JSON::operator[](std::string_view key) const {
    if (kind() != Kind::object) return nullValue();
    const auto members = JSONAccess::members(*this);
    auto found = std::lower_bound(members.begin(), members.end(), key,
                                  [](const Member& member, std::string_view k) { return member.key.text() < k; });
    if (found == members.end() || found->key.text() != key) return nullValue();
    return found->value;
}

const JSON& JSON::operator[](long long index) const {
    if (kind() != Kind::array || index < 0) return nullValue();
    const auto& items = JSONAccess::arrayNode(*this)->items;
    if (static_cast<unsigned long long>(index) >= items.size()) return nullValue();
    return items[static_cast<std::size_t>(index)];
}

const JSON& JSON::operator[](std::size_t index) const {
    if (kind() != Kind::array) return nullValue();
    const auto& items = JSONAccess::arrayNode(*this)->items;
    if (index >= items.size()) return nullValue();
    return items[index];
}

const JSON::Array& JSON::array() const {
    if (kind() != Kind::array) return emptyArray();
    return JSONAccess::arrayNode(*this)->items;
}

const JSON::Object& JSON::object() const {
    if (kind() != Kind::object) return emptyObject();
    ObjectNode* object = JSONAccess::objectNode(*this);
    if (const Object* map = object->map.load(std::memory_order_acquire)) return *map;
    auto built = std::make_unique<Object>();
    for (const Member& member : JSONAccess::members(*this)) {
        built->emplace_hint(built->end(), std::string(member.key.text()), member.value);
    }
    Object* expected = nullptr;
    if (object->map.compare_exchange_strong(expected, built.get(), std::memory_order_acq_rel)) {
        return *built.release();
    }
    return *expected;  // another thread built it first
}

std::optional<std::string> JSON::stringValue() const {
    if (kind() != Kind::string) return std::nullopt;
    return std::string(text());
}

std::optional<std::int64_t> JSON::intValue() const {
    if (kind() != Kind::number) return std::nullopt;
    return Number::clampToInt64(JSONAccess::number(*this));
}

std::optional<double> JSON::doubleValue() const {
    if (kind() != Kind::number) return std::nullopt;
    return JSONAccess::number(*this);
}

std::optional<bool> JSON::boolValue() const {
    if (kind() != Kind::boolean) return std::nullopt;
    return JSONAccess::boolean(*this);
}

const JSON::Array& JSON::nodes() const { return (*this)["nodes"].array(); }

std::optional<Date> JSON::date() const {
    if (kind() != Kind::string) return std::nullopt;
    return ISODate::parse(text());
}

// MARK: - Equality

namespace {

bool sameScalar(const JSON& a, const JSON& b) {
    switch (a.kind()) {
    case JSON::Kind::boolean:
        return JSONAccess::boolean(a) == JSONAccess::boolean(b);
    case JSON::Kind::number:
        return JSONAccess::number(a) == JSONAccess::number(b);
    case JSON::Kind::string:
        return JSONAccess::text(a) == JSONAccess::text(b);
    default:
        return true;
    }
}

}  // namespace

// Compares from a work list rather than by recursion, so any depth is fine.
bool operator==(const JSON& a, const JSON& b) {
    std::vector<std::pair<const JSON*, const JSON*>> work;
    work.emplace_back(&a, &b);
    while (!work.empty()) {
        auto [x, y] = work.back();
        work.pop_back();
        if (x->kind() != y->kind()) return false;
        switch (x->kind()) {
        case JSON::Kind::array: {
            const auto& xs = x->array();
            const auto& ys = y->array();
            if (xs.size() != ys.size()) return false;
            for (std::size_t i = 0; i < xs.size(); ++i) work.emplace_back(&xs[i], &ys[i]);
            break;
        }
        case JSON::Kind::object: {
            const auto xs = JSONAccess::members(*x);
            const auto ys = JSONAccess::members(*y);
            if (xs.size() != ys.size()) return false;
            for (std::size_t i = 0; i < xs.size(); ++i) {
                if (xs[i].key.text() != ys[i].key.text()) return false;
                work.emplace_back(&xs[i].value, &ys[i].value);
            }
            break;
        }
        default:
            if (!sameScalar(*x, *y)) return false;
        }
    }
    return true;
}

// MARK: - Parsing

// Receives nlohmann's SAX events and builds JSON values bottom-up: scalars
// and finished containers wait on one stack until their container closes,
// then move into an array or member list of exactly the right size.
class JSONBuilder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    bool null() { return push(JSON()); }
    bool boolean(bool value) { return push(JSON(value)); }
    bool number_integer(number_integer_t value) { return push(JSON(static_cast<double>(value))); }
    bool number_unsigned(number_unsigned_t value) { return push(JSON(static_cast<double>(value))); }
    bool number_float(number_float_t value, const string_t&) { return push(JSON(value)); }
    bool string(string_t& value) { return push(JSON(std::string_view(value))); }
    bool binary(binary_t&) { return false; }  // JSON text has no binary values

    bool start_object(std::size_t) { return open(); }
    bool key(string_t& key) {
        keys_.emplace_back(std::string_view(key));
        return true;
    }
    bool end_object() {
        const Frame frame = frames_.back();
        frames_.pop_back();
        const std::size_t count = values_.size() - frame.values;
        JSON* keys = keys_.data() + frame.keys;
        JSON* values = values_.data() + frame.values;
        sortKeys(keys, count);
        JSON::ObjectNode* object = JSON::ObjectNode::allocate(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t index = order_[i].index;
            // A repeated key keeps its last value: skip all but the last of a run.
            if (i + 1 < count && keys[index].text() == keys[order_[i + 1].index].text()) continue;
            new (object->members() + object->count) JSON::Member{std::move(keys[index]), std::move(values[index])};
            ++object->count;
        }
        keys_.resize(frame.keys);
        values_.resize(frame.values);
        JSON result;
        result.setNode(JSON::Kind::object, object);
        values_.push_back(std::move(result));
        return true;
    }

    bool start_array(std::size_t) { return open(); }
    bool end_array() {
        const Frame frame = frames_.back();
        frames_.pop_back();
        auto first = values_.begin() + static_cast<std::ptrdiff_t>(frame.values);
        JSON::Array items(std::make_move_iterator(first), std::make_move_iterator(values_.end()));
        values_.erase(first, values_.end());
        values_.emplace_back(std::move(items));
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        message_ = error.what();
        return false;
    }

    JSON result() {
        if (values_.size() != 1 || !frames_.empty()) throw JSONDecodingError("The data is not valid JSON.");
        return std::move(values_.front());
    }
    bool tooDeep() const { return tooDeep_; }
    const std::string& message() const { return message_; }

private:
    struct Frame {
        std::size_t values;
        std::size_t keys;
    };
    // A key's first eight bytes as a big-endian number (zero-padded), which
    // orders like the bytes themselves, and the key's position.
    struct SortEntry {
        std::uint64_t prefix;
        std::size_t index;
    };

    // Fills order_ with the positions of `keys` sorted by key bytes, equal
    // keys in document order. Objects are small, so an insertion sort on
    // prefixes does nearly all the work with integer compares.
    void sortKeys(const JSON* keys, std::size_t count) {
        order_.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view text = keys[i].text();
            std::uint64_t prefix = 0;
            std::memcpy(&prefix, text.data(), std::min<std::size_t>(text.size(), 8));
            if constexpr (std::endian::native == std::endian::little) prefix = __builtin_bswap64(prefix);
            order_[i] = SortEntry{prefix, i};
        }
        auto less = [keys](const SortEntry& a, const SortEntry& b) {
            if (a.prefix != b.prefix) return a.prefix < b.prefix;
            const int order = keys[a.index].text().compare(keys[b.index].text());
            return order != 0 ? order < 0 : a.index < b.index;
        };
        if (count > 32) {
            std::sort(order_.begin(), order_.end(), less);
            return;
        }
        for (std::size_t i = 1; i < count; ++i) {
            const SortEntry entry = order_[i];
            std::size_t j = i;
            while (j > 0 && less(entry, order_[j - 1])) {
                order_[j] = order_[j - 1];
                --j;
            }
            order_[j] = entry;
        }
    }

    bool push(JSON&& value) {
        values_.push_back(std::move(value));
        return true;
    }
    bool open() {
        if (frames_.size() >= static_cast<std::size_t>(JSON::maxDepth)) {
            tooDeep_ = true;
            return false;
        }
        frames_.push_back(Frame{values_.size(), keys_.size()});
        return true;
    }

    std::vector<JSON> values_;
    std::vector<JSON> keys_;
    std::vector<Frame> frames_;
    std::vector<SortEntry> order_;
    std::string message_;
    bool tooDeep_ = false;
};

JSON JSON::parse(std::string_view bytes) {
    JSONBuilder builder;
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    const bool ok = nlohmann::json::sax_parse(begin, end, &builder);
    if (!ok) {
        if (builder.tooDeep()) {
            throw JSONDecodingError("The data is not valid JSON: nested deeper than " + std::to_string(maxDepth) +
                                    " levels.");
        }
        throw JSONDecodingError(builder.message().empty() ? std::string("The data is not valid JSON.")
                                                          : builder.message());
    }
    return builder.result();
}

// MARK: - Writing

namespace {

void writeNumber(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void writeString(std::string& out, std::string_view text) {
    if (!Unicode::isValidUTF8(text)) {
        writeString(out, Unicode::decodeUTF8Lossy(text));
        return;
    }
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out += byte;
            }
        }
    }
    out += '"';
}

}  // namespace

// Writes from an explicit stack rather than by recursion, so any depth is fine.
std::string JSON::serialized(bool pretty) const {
    std::string out;
    struct Frame {
        const JSON* container;
        std::size_t next;
        std::size_t count;
    };
    std::vector<Frame> stack;
    auto newline = [&](std::size_t depth) {
        if (!pretty) return;
        out += '\n';
        out.append(depth * 2, ' ');
    };
    // Writes a scalar or an empty container whole; opens any other container.
    auto begin = [&](const JSON& value) {
        switch (value.kind()) {
        case Kind::null: out += "null"; break;
        case Kind::boolean: out += JSONAccess::boolean(value) ? "true" : "false"; break;
        case Kind::number: writeNumber(out, JSONAccess::number(value)); break;
        case Kind::string: writeString(out, value.text()); break;
        case Kind::array: {
            const std::size_t count = JSONAccess::arrayNode(value)->items.size();
            if (count == 0) {
                out += "[]";
            } else {
                out += '[';
                stack.push_back(Frame{&value, 0, count});
            }
            break;
        }
        case Kind::object: {
            const std::size_t count = JSONAccess::members(value).size();
            if (count == 0) {
                out += "{}";
            } else {
                out += '{';
                stack.push_back(Frame{&value, 0, count});
            }
            break;
        }
        }
    };
    begin(*this);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const bool isArray = frame.container->kind() == Kind::array;
        if (frame.next == frame.count) {
            stack.pop_back();
            newline(stack.size());
            out += isArray ? ']' : '}';
            continue;
        }
        if (frame.next > 0) out += ',';
        newline(stack.size());
        const std::size_t index = frame.next++;
        if (isArray) {
            begin(JSONAccess::arrayNode(*frame.container)->items[index]);
        } else {
            const Member& member = JSONAccess::members(*frame.container)[index];
            writeString(out, member.key.text());
            out += pretty ? ": " : ":";
            begin(member.value);  // may grow the stack: `frame` is not used after this
        }
    }
    return out;
}

}  // namespace ovellin
