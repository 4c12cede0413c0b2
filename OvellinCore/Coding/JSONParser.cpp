#include "OvellinCore/Coding/JSON.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OvellinCore/Coding/JSONStorage.h"
#include "OvellinCore/Coding/JSONText.h"

namespace ovellin {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

const char* skipSpace(const char* p, const char* end) {
    while (p != end) {
        const char c = *p;
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
        ++p;
    }
    return p;
}

// Four hexadecimal digits as a number; -1 when one is not a digit.
int hex4(const char* p) {
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = p[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return -1;
        }
        value = value * 16 + digit;
    }
    return value;
}

void appendUTF8(std::string& out, std::uint32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

std::uint64_t hashOf(std::string_view text) {
    std::uint64_t hash = 0x9E3779B97F4A7C15ULL ^ text.size();
    const char* p = text.data();
    std::size_t left = text.size();
    for (;;) {
        std::uint64_t word = 0;
        const std::size_t take = left < 8 ? left : 8;
        std::memcpy(&word, p, take);
        hash = (hash ^ word) * 0xBF58476D1CE4E5B9ULL;
        hash ^= hash >> 31;
        if (left <= 8) break;
        p += 8;
        left -= 8;
    }
    return hash;
}

}  // namespace

// Reads JSON text in one pass over the whole buffer. Scalars and finished
// containers wait on a stack until their container closes; then the
// container's node is carved from the document's arena with exactly its
// members or items. Object keys are stored once per document and members
// sorted by key. Anything the reader does not accept ends the read with
// JSONDecodingError, whose account JSONText::describeInvalid works out.
class JSONReader {
public:
    explicit JSONReader(std::string_view bytes) : begin_(bytes.data()), end_(bytes.data() + bytes.size()) {}
    JSONReader(const JSONReader&) = delete;
    JSONReader& operator=(const JSONReader&) = delete;
    ~JSONReader() {
        if (arena_ != nullptr) arena_->release();
    }

    JSON read();

private:
    // A value waiting for its container. Every value the reader makes is a
    // scalar or a node in the arena, so none holds a reference of its own
    // and the stack can move them as plain bytes.
    struct Slot {
        alignas(8) unsigned char raw[sizeof(JSON)] = {};
    };
    struct Frame {
        std::uint32_t values;
        std::uint32_t keys;
        bool object;
    };
    struct SortEntry {
        std::uint64_t prefix;
        std::uint32_t index;
    };
    struct KeySlot {
        std::uint64_t hash;
        const JSON::Key* key;
    };
    // The order in which an object's members are stored, sorted by key with
    // repeated keys dropped, kept for the next object with the same keys in
    // the same order.
    struct Shape {
        std::vector<const JSON::Key*> keys;  // in document order
        std::vector<std::uint32_t> order;    // positions of the members to store
    };
    // What the reader learns about each key of the document.
    struct KeyNotes {
        const JSON::Key* next = nullptr;        // the key that followed it last time
        const JSON::Key* firstChild = nullptr;  // the first key of the last object under it
        std::unique_ptr<Shape> shape;           // the last object that began with it
    };

    // The text says plainly that the data is not JSON (or nested too deep);
    // where and why the reader stopped goes into the detail, for the log.
    [[noreturn, gnu::cold, gnu::noinline]] void fail() const {
        std::string account = JSONText::describeInvalid(std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)));
        if (account.starts_with("The data is not valid JSON")) throw JSONDecodingError(account);
        throw JSONDecodingError("The data is not valid JSON.", std::move(account));
    }

    // Arena room, with a guess of what the rest of the text needs.
    void* allocate(std::size_t bytes, const char* p) {
        const std::size_t remaining = static_cast<std::size_t>(end_ - p);
        if (arena_ == nullptr) {
            const std::size_t size = static_cast<std::size_t>(end_ - begin_);
            arena_ = JSON::Arena::make(std::min<std::size_t>(size * 2, std::size_t{4} << 20));
        }
        return arena_->allocate(bytes, remaining * 2 + bytes);
    }

    // The next value's slot, zeroed; values are written straight into it.
    unsigned char* slot() { return values_.emplace_back().raw; }
    void pushNode(JSON::Kind kind, JSON::Node* node) { JSONAccess::placeArenaNode(slot(), kind, node, arena_); }
    void pushNumber(JSONAccess::Form form, const void* payload) { JSONAccess::placeNumber(slot(), form, payload); }

    void open(bool object) {
        if (frames_.size() >= static_cast<std::size_t>(JSON::maxDepth)) fail();
        frames_.push_back(Frame{static_cast<std::uint32_t>(values_.size()), static_cast<std::uint32_t>(keys_.size()), object});
    }

    const char* scanString(const char* p, std::string_view& text);
    const char* unescape(const char* start, const char* p, std::string_view& text);
    const char* readString(const char* p);
    const char* readKey(const char* p);
    const char* readNumber(const char* p);
    const JSON::Key* intern(std::string_view text, const char* p);
    const JSON::Key*& guess();
    bool sameText(const JSON::Key& key, std::string_view text) const;
    void closeArray(const char* p);
    void closeObject(const char* p);
    void sortKeys(const JSON::Key* const* keys, std::size_t count);

    const char* const begin_;
    const char* const end_;
    JSON::Arena* arena_ = nullptr;
    std::vector<Slot> values_;
    std::vector<const JSON::Key*> keys_;
    std::vector<Frame> frames_;
    std::vector<SortEntry> order_;
    std::vector<KeySlot> keyTable_;
    std::vector<KeyNotes> notes_;  // by key serial
    const JSON::Key* firstKeys_[JSON::maxDepth + 1] = {};  // first keys of objects in arrays, by depth
    bool textInDocument_ = true;  // the last text scanned has no escapes
    std::string scratch_;
};

JSON JSON::parse(std::string_view bytes) { return JSONReader(bytes).read(); }

JSON JSONReader::read() {
    const char* p = begin_;
    const char* const end = end_;
    if (p != end && static_cast<unsigned char>(*p) == 0xEF) {  // a byte order mark
        if (end - p < 3 || static_cast<unsigned char>(p[1]) != 0xBB || static_cast<unsigned char>(p[2]) != 0xBF) fail();
        p += 3;
    }
    values_.reserve(64);
    frames_.reserve(16);

value:
    p = skipSpace(p, end);
    if (p == end) fail();
    switch (*p) {
    case '{':
        open(true);
        p = skipSpace(p + 1, end);
        if (p != end && *p == '}') {
            ++p;
            closeObject(p);
            goto next;
        }
        goto key;
    case '[':
        open(false);
        p = skipSpace(p + 1, end);
        if (p != end && *p == ']') {
            ++p;
            closeArray(p);
            goto next;
        }
        goto value;
    case '"':
        p = readString(p + 1);
        goto next;
    case 't':
        if (end - p < 4 || std::memcmp(p, "true", 4) != 0) fail();
        JSONAccess::placeTruth(slot(), true);
        p += 4;
        goto next;
    case 'f':
        if (end - p < 5 || std::memcmp(p, "false", 5) != 0) fail();
        JSONAccess::placeTruth(slot(), false);
        p += 5;
        goto next;
    case 'n':
        if (end - p < 4 || std::memcmp(p, "null", 4) != 0) fail();
        JSONAccess::placeNull(slot());
        p += 4;
        goto next;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        p = readNumber(p);
        goto next;
    default:
        fail();
    }

key:
    if (p == end || *p != '"') fail();
    p = readKey(p + 1);
    p = skipSpace(p, end);
    if (p == end || *p != ':') fail();
    ++p;
    goto value;

next:
    p = skipSpace(p, end);
    if (frames_.empty()) {
        // Only space may follow the value; a NUL byte ends the text early.
        if (p != end && *p != '\0') fail();
        JSON result;
        std::memcpy(static_cast<void*>(&result), values_.front().raw, sizeof(JSON));
        if (JSONAccess::holdsNode(result)) {
            JSONAccess::adoptReference(result);  // the arena's first reference
            arena_ = nullptr;
        }
        return result;
    }
    if (p == end) fail();
    if (frames_.back().object) {
        if (*p == ',') {
            p = skipSpace(p + 1, end);
            goto key;
        }
        if (*p == '}') {
            ++p;
            closeObject(p);
            goto next;
        }
    } else {
        if (*p == ',') {
            ++p;
            goto value;
        }
        if (*p == ']') {
            ++p;
            closeArray(p);
            goto next;
        }
    }
    fail();
}

// MARK: strings

// Finds the end of the string whose first byte is at p; `text` is its value,
// straight from the input when it has no escapes.
const char* JSONReader::scanString(const char* p, std::string_view& text) {
    const char* const start = p;
    for (;;) {
        p = JSONText::findSpecial(p, end_);
        if (p == end_) fail();
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"') {
            text = std::string_view(start, static_cast<std::size_t>(p - start));
            textInDocument_ = true;
            return p + 1;
        }
        if (c == '\\') return unescape(start, p, text);
        if (c < 0x20) fail();
        const std::size_t length = JSONText::utf8SequenceLength(p, end_);
        if (length == 0) fail();
        p += length;
    }
}

// The rest of a string from its first backslash at p, decoded into scratch_.
const char* JSONReader::unescape(const char* start, const char* p, std::string_view& text) {
    scratch_.assign(start, p);
    for (;;) {
        // *p is a backslash.
        if (end_ - p < 2) fail();
        switch (p[1]) {
        case '"': scratch_ += '"'; break;
        case '\\': scratch_ += '\\'; break;
        case '/': scratch_ += '/'; break;
        case 'b': scratch_ += '\b'; break;
        case 'f': scratch_ += '\f'; break;
        case 'n': scratch_ += '\n'; break;
        case 'r': scratch_ += '\r'; break;
        case 't': scratch_ += '\t'; break;
        case 'u': {
            if (end_ - p < 6) fail();
            const int unit = hex4(p + 2);
            if (unit < 0) fail();
            std::uint32_t codePoint = static_cast<std::uint32_t>(unit);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // A high surrogate must be followed by an escaped low one.
                if (end_ - p < 12 || p[6] != '\\' || p[7] != 'u') fail();
                const int low = hex4(p + 8);
                if (low < 0xDC00 || low > 0xDFFF) fail();
                codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (static_cast<std::uint32_t>(low) - 0xDC00);
                p += 6;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                fail();
            }
            appendUTF8(scratch_, codePoint);
            p += 4;
            break;
        }
        default: fail();
        }
        p += 2;
        const char* run = p;
        for (;;) {
            p = JSONText::findSpecial(p, end_);
            if (p == end_) fail();
            const auto c = static_cast<unsigned char>(*p);
            if (c == '"') {
                scratch_.append(run, p);
                text = scratch_;
                textInDocument_ = false;
                return p + 1;
            }
            if (c == '\\') {
                scratch_.append(run, p);
                break;
            }
            if (c < 0x20) fail();
            const std::size_t length = JSONText::utf8SequenceLength(p, end_);
            if (length == 0) fail();
            p += length;
        }
    }
}

const char* JSONReader::readString(const char* p) {
    std::string_view text;
    p = scanString(p, text);
    if (text.size() <= JSONAccess::inlineCapacity) {
        JSONAccess::placeInlineString(slot(), text);
    } else {
        void* memory = allocate(JSON::LongString::bytesFor(text.size()), p);
        pushNode(JSON::Kind::string, JSON::LongString::make(memory, text));
    }
    return p;
}

// Objects of one kind repeat their keys in one order, so the key read is
// first compared with the one that followed the previous key last time; an
// object's first key with the one that opened the last object under the same
// key, or (in an array) at the same depth.
const char* JSONReader::readKey(const char* p) {
    std::string_view text;
    p = scanString(p, text);
    const JSON::Key* key = guess();
    if (key == nullptr || !sameText(*key, text)) {
        key = intern(text, p);
        guess() = key;
    }
    keys_.push_back(key);
    return p;
}

const JSON::Key*& JSONReader::guess() {
    const Frame& frame = frames_.back();
    if (keys_.size() > frame.keys) return notes_[keys_.back()->serial].next;
    if (frames_.size() >= 2 && frames_[frames_.size() - 2].object) return notes_[keys_[frame.keys - 1]->serial].firstChild;
    return firstKeys_[frames_.size()];
}

// Whether a key's bytes are `text`, compared a word at a time where both
// sides have the room: the key's bytes are padded with zeros, and a text read
// straight from the document has the document's bytes after it.
bool JSONReader::sameText(const JSON::Key& key, std::string_view text) const {
    const std::size_t size = text.size();
    if (key.size != size) return false;
    const char* a = key.data();
    const char* b = text.data();
    const std::size_t padded = (size + 7) & ~std::size_t{7};
    if (std::endian::native != std::endian::little || !textInDocument_ || static_cast<std::size_t>(end_ - b) < padded) {
        return std::memcmp(a, b, size) == 0;
    }
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return false;
    }
    if (i == size) return true;
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    const std::uint64_t mask = (std::uint64_t{1} << ((size - i) * 8)) - 1;  // the remaining bytes, lowest first
    return ((x ^ y) & mask) == 0;
}

// The document's one copy of a key.
const JSON::Key* JSONReader::intern(std::string_view text, const char* p) {
    if (notes_.size() * 2 >= keyTable_.size()) {
        std::vector<KeySlot> table(keyTable_.empty() ? 64 : keyTable_.size() * 2, KeySlot{0, nullptr});
        const std::size_t mask = table.size() - 1;
        for (const KeySlot& slot : keyTable_) {
            if (slot.key == nullptr) continue;
            std::size_t i = slot.hash & mask;
            while (table[i].key != nullptr) i = (i + 1) & mask;
            table[i] = slot;
        }
        keyTable_ = std::move(table);
    }
    const std::uint64_t hash = hashOf(text);
    const std::size_t mask = keyTable_.size() - 1;
    std::size_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
        const KeySlot& slot = keyTable_[i];
        if (slot.key == nullptr) break;
        if (slot.hash == hash && slot.key->text() == text) return slot.key;
    }
    JSON::Key* key = JSON::Key::make(allocate(JSON::Key::bytesFor(text.size()), p), text);
    key->serial = static_cast<std::uint32_t>(notes_.size());
    notes_.emplace_back();
    keyTable_[i] = KeySlot{hash, key};
    return key;
}

// MARK: numbers

// A number without fraction or exponent that fits 64 bits, signed or
// unsigned, stays an exact integer; every other number becomes the nearest
// double, and one beyond a double's range is refused.
const char* JSONReader::readNumber(const char* p) {
    const char* const start = p;
    const bool negative = *p == '-';
    if (negative) ++p;
    if (p == end_ || !isDigit(*p)) fail();
    const char* const digits = p;
    std::uint64_t magnitude = 0;
    if (*p == '0') {
        ++p;
    } else {
        do {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(*p - '0');
            ++p;
        } while (p != end_ && isDigit(*p));
    }
    const std::size_t digitCount = static_cast<std::size_t>(p - digits);
    bool whole = true;
    if (p != end_ && *p == '.') {
        ++p;
        if (p == end_ || !isDigit(*p)) fail();
        do ++p;
        while (p != end_ && isDigit(*p));
        whole = false;
    }
    if (p != end_ && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end_ && (*p == '+' || *p == '-')) ++p;
        if (p == end_ || !isDigit(*p)) fail();
        do ++p;
        while (p != end_ && isDigit(*p));
        whole = false;
    }
    if (whole) {
        bool fits = digitCount <= 19;  // below 10^19, within 64 bits
        if (digitCount == 20) {
            fits = true;
            magnitude = 0;
            for (const char* d = digits; d != digits + 20; ++d) {
                if (__builtin_mul_overflow(magnitude, 10u, &magnitude) ||
                    __builtin_add_overflow(magnitude, static_cast<std::uint64_t>(*d - '0'), &magnitude)) {
                    fits = false;
                    break;
                }
            }
        }
        // An unsigned integer is used only above the signed range, so every
        // whole number has one form.
        if (fits && !negative) {
            const bool large = magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            pushNumber(large ? JSONAccess::Form::unsignedInteger : JSONAccess::Form::signedInteger, &magnitude);
            return p;
        }
        if (fits && magnitude <= (std::uint64_t{1} << 63)) {
            const auto value = static_cast<std::int64_t>(~magnitude + 1);
            pushNumber(JSONAccess::Form::signedInteger, &value);
            return p;
        }
    }
    const double value = JSONText::toDouble(start, p);
    if (!std::isfinite(value)) fail();
    pushNumber(JSONAccess::Form::real, &value);
    return p;
}

// MARK: containers

void JSONReader::closeArray(const char* p) {
    const Frame frame = frames_.back();
    frames_.pop_back();
    const std::size_t count = values_.size() - frame.values;
    auto* array = new (allocate(sizeof(JSON::ArrayNode), p)) JSON::ArrayNode;
    arena_->adopt(array);
    array->items.resize(count);
    if (count > 0) std::memcpy(static_cast<void*>(array->items.data()), values_.data() + frame.values, count * sizeof(JSON));
    values_.resize(frame.values);
    pushNode(JSON::Kind::array, array);
}

void JSONReader::closeObject(const char* p) {
    const Frame frame = frames_.back();
    frames_.pop_back();
    const std::size_t count = values_.size() - frame.values;
    const JSON::Key* const* keys = keys_.data() + frame.keys;
    const Slot* values = values_.data() + frame.values;
    const Shape* shape = nullptr;
    if (count > 0) {
        std::unique_ptr<Shape>& known = notes_[keys[0]->serial].shape;
        if (!known || known->keys.size() != count || !std::equal(keys, keys + count, known->keys.begin())) {
            if (!known) known = std::make_unique<Shape>();
            sortKeys(keys, count);
            known->keys.assign(keys, keys + count);
            known->order.clear();
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t index = order_[i].index;
                // A repeated key keeps its last value: skip all but the last
                // of a run. Equal keys are one and the same Key in a document.
                if (i + 1 < count && keys[order_[i + 1].index] == keys[index]) continue;
                known->order.push_back(index);
            }
        }
        shape = known.get();
    }
    const std::size_t stored = shape != nullptr ? shape->order.size() : 0;
    JSON::ObjectNode* object = JSON::ObjectNode::make(allocate(JSON::ObjectNode::bytesFor(stored), p));
    JSON::Member* members = object->members();
    for (std::size_t i = 0; i < stored; ++i) {
        const std::uint32_t index = shape->order[i];
        JSON::Member* member = new (members + i) JSON::Member{keys[index], JSON()};
        std::memcpy(static_cast<void*>(&member->value), values[index].raw, sizeof(JSON));
    }
    object->count = stored;
    keys_.resize(frame.keys);
    values_.resize(frame.values);
    pushNode(JSON::Kind::object, object);
}

// Fills order_ with the positions of `keys` sorted by key bytes, equal keys
// in document order. Objects are small, so an insertion sort on the keys'
// prefixes does nearly all the work with integer compares.
void JSONReader::sortKeys(const JSON::Key* const* keys, std::size_t count) {
    if (order_.size() < count) order_.resize(count);
    for (std::size_t i = 0; i < count; ++i) order_[i] = SortEntry{keys[i]->prefix, static_cast<std::uint32_t>(i)};
    auto less = [keys](const SortEntry& a, const SortEntry& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        const JSON::Key* x = keys[a.index];
        const JSON::Key* y = keys[b.index];
        if (x != y) {
            const int order = x->text().compare(y->text());
            if (order != 0) return order < 0;
        }
        return a.index < b.index;
    };
    if (count > 32) {
        std::sort(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(count), less);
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

}  // namespace ovellin
