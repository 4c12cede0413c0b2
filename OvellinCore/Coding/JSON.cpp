#include "OvellinCore/Coding/JSON.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

#include "OvellinCore/Coding/ISODate.h"
#include "OvellinCore/Coding/JSONStorage.h"
#include "Platform/Foundation/Number.h"

namespace ovellin {

namespace {

// The double's value as an integer of the type, when it is whole and within
// the type's range ([-2^63, 2^63) and [0, 2^64); every double in them
// converts exactly). For comparing a double with an integer.
std::optional<std::int64_t> exactInt64(double value) {
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0) || std::trunc(value) != value) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

std::optional<std::uint64_t> exactUInt64(double value) {
    if (!(value >= 0.0 && value < 18446744073709551616.0) || std::trunc(value) != value) return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

// A double reads as an integer only when it is whole and below 2^53 in
// magnitude: there every whole number has a double of its own, so the parser
// cannot have rounded some other integer onto it.
bool isSafeWhole(double value) { return std::fabs(value) < 9007199254740992.0 && std::trunc(value) == value; }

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

JSON::Node* JSON::node() const noexcept {
    Node* pointer;
    std::memcpy(&pointer, raw_ + 8, sizeof pointer);
    return pointer;
}

// A node of its own, which this value holds a reference on.
void JSON::setNode(Kind kind, Node* node) noexcept {
    setKind(kind);
    raw_[1] = kind == Kind::string ? kLongText : 0;
    raw_[2] = 0;
    std::memcpy(raw_ + 8, &node, sizeof node);
    std::memset(raw_ + 16, 0, 8);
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

// Takes a reference for a value that has just been copied (never for one
// inside an arena, whose copies are made to own their reference first).
void JSON::retain() const noexcept {
    if (!holdsNode()) return;
    if (Arena* owner = arena()) {
        owner->refs.fetch_add(1, std::memory_order_relaxed);
    } else {
        node()->refs.fetch_add(1, std::memory_order_relaxed);
    }
}

void JSON::release() noexcept {
    if (!holdsNode()) return;
    const Kind nodeKind = kind();
    setKind(Kind::null);
    if (borrowed()) return;  // the arena owns it
    if (Arena* owner = arena()) {
        owner->release();
        return;
    }
    Node* pointer = node();
    if (pointer->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy(pointer, nodeKind);
}

// MARK: - Arena

JSON::Arena* JSON::Arena::make(std::size_t expected) {
    const std::size_t size = (std::max<std::size_t>(expected, 256) + 7) & ~std::size_t{7};
    static_assert(sizeof(Arena) % 8 == 0, "the first block follows the arena");
    void* memory = ::operator new(sizeof(Arena) + size);
    auto* arena = new (memory) Arena;
    arena->cursor_ = reinterpret_cast<char*>(arena + 1);
    arena->limit_ = arena->cursor_ + size;
    arena->firstBlock_ = size;
    return arena;
}

std::size_t JSON::Arena::bytes() const noexcept {
    std::size_t total = sizeof(Arena) + firstBlock_ + arrays_.capacity() * sizeof(ArrayNode*);
    for (const Block* block = blocks_; block != nullptr; block = block->next) total += sizeof(Block) + block->size;
    for (const ArrayNode* array : arrays_) total += array->items.capacity() * sizeof(JSON);
    return total;
}

void JSON::Arena::addBlock(std::size_t bytes, std::size_t expected) {
    // Sized by the caller's guess, within bounds that keep the unused tail of
    // the last block small next to what the arena holds.
    constexpr std::size_t smallest = 4 << 10;
    constexpr std::size_t largest = 4 << 20;
    const std::size_t size = std::max(bytes, std::clamp(expected, smallest, largest));
    void* memory = ::operator new(sizeof(Block) + size);
    auto* block = new (memory) Block{blocks_, size};
    blocks_ = block;
    cursor_ = reinterpret_cast<char*>(block + 1);
    limit_ = cursor_ + size;
}

void JSON::Arena::destroy(Arena* arena) noexcept {
    // Items and map entries inside the arena hold no references, so freeing
    // their vectors and maps frees nothing else.
    for (ArrayNode* array : arena->arrays_) array->~ArrayNode();
    for (Object* map : arena->maps_) delete map;
    Block* block = arena->blocks_;
    arena->~Arena();
    while (block != nullptr) {
        Block* next = block->next;
        ::operator delete(block);
        block = next;
    }
    ::operator delete(arena);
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
    // the child is left null so its own destructor does nothing. A child in
    // an arena only gives back its reference to the arena.
    auto detach = [&pending](JSON& child) noexcept {
        const Kind childKind = child.kind();
        if (childKind != Kind::array && childKind != Kind::object) return;
        if (child.arena() != nullptr) {
            child.release();
            return;
        }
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

JSON::JSON(std::nullptr_t) noexcept : JSON() {}

JSON::JSON(bool value) noexcept : raw_{} {
    setKind(Kind::boolean);
    raw_[8] = value ? 1 : 0;
}

JSON::JSON(double value) noexcept : JSON(JSONAccess::realNumber(value)) {}

JSON::JSON(int value) noexcept : JSON(static_cast<long long>(value)) {}
JSON::JSON(long value) noexcept : JSON(static_cast<long long>(value)) {}
JSON::JSON(long long value) noexcept : JSON(JSONAccess::signedNumber(value)) {}
JSON::JSON(unsigned value) noexcept : JSON(static_cast<unsigned long long>(value)) {}
JSON::JSON(unsigned long value) noexcept : JSON(static_cast<unsigned long long>(value)) {}
JSON::JSON(unsigned long long value) noexcept : JSON(JSONAccess::unsignedNumber(value)) {}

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
    // The map is already sorted by key with unique keys. The keys' bytes
    // follow the members in the same block.
    std::size_t bytes = ObjectNode::bytesFor(value.size());
    for (const auto& entry : value) bytes += Key::bytesFor(entry.first.size());
    ObjectNode* object = ObjectNode::make(::operator new(bytes));
    char* keys = reinterpret_cast<char*>(object->members() + value.size());
    for (auto& [name, member] : value) {
        const Key* key = Key::make(keys, name);
        keys += Key::bytesFor(name.size());
        new (object->members() + object->count) Member{key, std::move(member)};
        ++object->count;
    }
    setNode(Kind::object, object);
}

JSON JSON::fromMembers(Members members) {
    // The members' positions sorted by key as the map sorts them, stably:
    // by insertion for the dozen members of a record, which moves only
    // positions, and by merging for longer lists.
    const std::size_t size = members.size();
    std::vector<std::size_t> order(size);
    for (std::size_t i = 0; i < size; ++i) order[i] = i;
    const auto before = [&members](std::size_t a, std::size_t b) { return members[a].first < members[b].first; };
    if (size <= 16) {
        for (std::size_t i = 1; i < size; ++i) {
            const std::size_t position = order[i];
            std::size_t j = i;
            for (; j > 0 && before(position, order[j - 1]); --j) order[j] = order[j - 1];
            order[j] = position;
        }
    } else {
        std::stable_sort(order.begin(), order.end(), before);
    }
    // Of equal keys the one given last stays: it comes last among them.
    std::size_t count = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (i + 1 < size && members[order[i + 1]].first == members[order[i]].first) continue;
        order[count++] = order[i];
    }

    std::size_t bytes = ObjectNode::bytesFor(count);
    for (std::size_t i = 0; i < count; ++i) bytes += Key::bytesFor(members[order[i]].first.size());
    ObjectNode* object = ObjectNode::make(::operator new(bytes));
    char* keys = reinterpret_cast<char*>(object->members() + count);
    for (std::size_t i = 0; i < count; ++i) {
        auto& [name, member] = members[order[i]];
        const Key* key = Key::make(keys, name);
        keys += Key::bytesFor(name.size());
        new (object->members() + object->count) Member{key, std::move(member)};
        ++object->count;
    }
    JSON json;
    json.setNode(Kind::object, object);
    return json;
}

JSON::JSON(const JSON& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    if (holdsNode()) {
        raw_[2] = 0;  // a copy owns its reference, also of a value inside an arena
        retain();
    }
}

JSON& JSON::operator=(const JSON& other) noexcept {
    if (this == &other) return *this;
    // `other` may live inside this value's own tree: take its bytes and a
    // reference before letting go of the old payload.
    JSON copy(other);
    release();
    std::memcpy(raw_, copy.raw_, sizeof raw_);
    copy.setKind(Kind::null);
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

// MARK: - Accessors

const JSON& JSON::operator[](std::string_view key) const {
    if (kind() != Kind::object) return nullValue();
    const auto members = JSONAccess::members(*this);
    const std::uint64_t prefix = Key::prefixOf(key);
    auto found = std::lower_bound(members.begin(), members.end(), key, [prefix](const Member& member, std::string_view k) {
        if (member.key->prefix != prefix) return member.key->prefix < prefix;
        return member.name() < k;
    });
    if (found == members.end() || found->name() != key) return nullValue();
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

std::size_t JSON::documentBytes() const noexcept {
    const Arena* owner = holdsNode() ? arena() : nullptr;
    return owner ? owner->bytes() : 0;
}

std::size_t JSON::memberCount() const noexcept {
    return kind() == Kind::object ? JSONAccess::objectNode(*this)->count : 0;
}

const JSON::Object& JSON::object() const {
    if (kind() != Kind::object) return emptyObject();
    ObjectNode* object = JSONAccess::objectNode(*this);
    if (const Object* map = object->map.load(std::memory_order_acquire)) return *map;
    Arena* owner = arena();
    if (owner == nullptr) {
        auto built = std::make_unique<Object>();
        for (const Member& member : JSONAccess::members(*this)) {
            built->emplace_hint(built->end(), std::string(member.name()), member.value);
        }
        Object* expected = nullptr;
        if (object->map.compare_exchange_strong(expected, built.get(), std::memory_order_acq_rel)) {
            return *built.release();
        }
        return *expected;  // another thread built it first
    }
    // The map of an object in an arena lives as long as the arena, so its
    // entries hold no references, like the members themselves.
    std::lock_guard lock(owner->mapsMutex());
    if (const Object* map = object->map.load(std::memory_order_acquire)) return *map;
    auto built = std::make_unique<Object>();
    for (const Member& member : JSONAccess::members(*this)) {
        JSON entry;
        std::memcpy(entry.raw_, member.value.raw_, sizeof raw_);
        built->emplace_hint(built->end(), std::string(member.name()), std::move(entry));
    }
    owner->keep(built.get());
    object->map.store(built.get(), std::memory_order_release);
    return *built.release();
}

std::optional<std::string> JSON::stringValue() const {
    if (kind() != Kind::string) return std::nullopt;
    return std::string(text());
}

std::optional<std::int64_t> JSON::intValue() const {
    if (kind() != Kind::number) return std::nullopt;
    switch (numberForm()) {
    case NumberForm::signedInteger: return JSONAccess::signedInteger(*this);
    case NumberForm::unsignedInteger: return std::numeric_limits<std::int64_t>::max();
    case NumberForm::real: break;
    }
    return Number::clampToInt64(JSONAccess::real(*this));
}

std::optional<double> JSON::doubleValue() const {
    if (kind() != Kind::number) return std::nullopt;
    return JSONAccess::number(*this);
}

bool JSON::isInteger() const noexcept { return kind() == Kind::number && numberForm() != NumberForm::real; }

std::optional<std::int64_t> JSON::int64Value() const {
    if (kind() != Kind::number) return std::nullopt;
    switch (numberForm()) {
    case NumberForm::signedInteger: return JSONAccess::signedInteger(*this);
    case NumberForm::unsignedInteger: return std::nullopt;  // always above the signed range
    case NumberForm::real: break;
    }
    const double value = JSONAccess::real(*this);
    if (!isSafeWhole(value)) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::optional<std::uint64_t> JSON::uint64Value() const {
    if (kind() != Kind::number) return std::nullopt;
    switch (numberForm()) {
    case NumberForm::signedInteger: {
        const std::int64_t value = JSONAccess::signedInteger(*this);
        if (value < 0) return std::nullopt;
        return static_cast<std::uint64_t>(value);
    }
    case NumberForm::unsignedInteger: return JSONAccess::unsignedInteger(*this);
    case NumberForm::real: break;
    }
    const double value = JSONAccess::real(*this);
    if (!isSafeWhole(value) || value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(value);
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

// Whether two numbers have the same exact value. Each whole number has one
// integer form, so two integers compare by form and bits; a double equals an
// integer only when it is whole and converts to exactly that integer.
bool sameNumber(const JSON& a, const JSON& b) {
    using Form = JSONAccess::Form;
    const Form formA = JSONAccess::form(a);
    const Form formB = JSONAccess::form(b);
    if (formA == Form::real && formB == Form::real) return JSONAccess::real(a) == JSONAccess::real(b);
    if (formA != Form::real && formB != Form::real) {
        return formA == formB && JSONAccess::signedInteger(a) == JSONAccess::signedInteger(b);
    }
    const JSON& real = formA == Form::real ? a : b;
    const JSON& integer = formA == Form::real ? b : a;
    if (JSONAccess::form(integer) == Form::signedInteger) {
        return exactInt64(JSONAccess::real(real)) == JSONAccess::signedInteger(integer);
    }
    return exactUInt64(JSONAccess::real(real)) == JSONAccess::unsignedInteger(integer);
}

bool sameScalar(const JSON& a, const JSON& b) {
    switch (a.kind()) {
    case JSON::Kind::boolean:
        return JSONAccess::boolean(a) == JSONAccess::boolean(b);
    case JSON::Kind::number:
        return sameNumber(a, b);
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
                if (xs[i].key != ys[i].key && xs[i].name() != ys[i].name()) return false;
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

}  // namespace ovellin
