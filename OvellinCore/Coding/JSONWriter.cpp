#include "OvellinCore/Coding/JSON.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OvellinCore/Coding/JSONStorage.h"
#include "OvellinCore/Coding/JSONText.h"
#include "Platform/Foundation/Unicode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ovellin {

namespace {

// The text being written, in blocks of growing size written through a
// cursor and joined once at the end: nothing is copied while the text grows,
// whatever the C library does with large blocks.
class Output {
public:
    // Blocks double in size up to `largestBlock` (a text longer than that
    // takes a block of its own size).
    explicit Output(std::size_t largestBlock = 1 << 20) : largestBlock_(largestBlock) { addBlock(0); }

    // Room for `bytes` more; write there and then advance().
    char* room(std::size_t bytes) {
        if (static_cast<std::size_t>(limit_ - cursor_) < bytes) addBlock(bytes);
        return cursor_;
    }
    void advance(char* to) { cursor_ = to; }
    void put(char c) {
        room(1);
        *cursor_++ = c;
    }
    void put(const char* bytes, std::size_t count) {
        room(count);
        std::memcpy(cursor_, bytes, count);
        cursor_ += count;
    }
    template <std::size_t N>
    void put(const char (&literal)[N]) {
        put(literal, N - 1);
    }
    // A place to go back to, dropping what was written after it.
    struct Mark {
        std::size_t block;
        char* cursor;
    };
    Mark mark() const { return Mark{blocks_.size() - 1, cursor_}; }
    void rewind(Mark mark) {
        blocks_.resize(mark.block + 1);
        cursor_ = mark.cursor;
        limit_ = blocks_.back().data.get() + blocks_.back().size;
    }

    // Hands every full block to `sink` and lets it go; the block being
    // written stays. Only between values, when no mark is held.
    void drain(const std::function<void(std::string_view)>& sink) {
        if (blocks_.size() < 2) return;
        for (std::size_t i = 0; i + 1 < blocks_.size(); ++i)
            sink(std::string_view(blocks_[i].data.get(), blocks_[i].used));
        blocks_.erase(blocks_.begin(), blocks_.end() - 1);
    }

    // Hands the rest to `sink`.
    void finish(const std::function<void(std::string_view)>& sink) {
        blocks_.back().used = static_cast<std::size_t>(cursor_ - blocks_.back().data.get());
        for (const Block& block : blocks_) sink(std::string_view(block.data.get(), block.used));
        blocks_.clear();
        addBlock(0);
    }

    std::string text() {
        blocks_.back().used = static_cast<std::size_t>(cursor_ - blocks_.back().data.get());
        std::size_t total = 0;
        for (const Block& block : blocks_) total += block.used;
        std::string text;
        text.reserve(total);
        for (const Block& block : blocks_) text.append(block.data.get(), block.used);
        return text;
    }

private:
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
        std::size_t used = 0;
    };
    static constexpr std::size_t smallestBlock = 4 << 10;

    void addBlock(std::size_t bytes) {
        if (!blocks_.empty()) blocks_.back().used = static_cast<std::size_t>(cursor_ - blocks_.back().data.get());
        const std::size_t size = std::max(bytes,
                                          blocks_.empty() ? smallestBlock : std::min(blockSize_ * 2, largestBlock_));
        blockSize_ = std::max(blockSize_, std::min(size, largestBlock_));
        blocks_.push_back(Block{std::unique_ptr<char[]>(new char[size]), size, 0});
        cursor_ = blocks_.back().data.get();
        limit_ = cursor_ + size;
    }

    std::size_t largestBlock_;
    std::vector<Block> blocks_;
    std::size_t blockSize_ = 0;
    char* cursor_ = nullptr;
    char* limit_ = nullptr;
};

// Integers digit for digit; doubles in the shortest form that reads back the
// same (a negative zero as "-0.0"), non-finite ones as null.
void writeNumber(Output& out, const JSON& number) {
    char* first = out.room(32);
    char* last = first + 32;
    switch (JSONAccess::form(number)) {
    case JSONAccess::Form::signedInteger:
        out.advance(std::to_chars(first, last, JSONAccess::signedInteger(number)).ptr);
        return;
    case JSONAccess::Form::unsignedInteger:
        out.advance(std::to_chars(first, last, JSONAccess::unsignedInteger(number)).ptr);
        return;
    case JSONAccess::Form::real: {
        const double value = JSONAccess::real(number);
        if (!std::isfinite(value)) {
            out.put("null");
            return;
        }
        // The shortest form of a negative zero, "-0", reads back as the
        // integer 0: the fraction keeps it a double, and its sign.
        if (value == 0 && std::signbit(value)) {
            out.put("-0.0");
            return;
        }
        out.advance(std::to_chars(first, last, value).ptr);
        return;
    }
    }
}

// How the writer treats each byte inside a text: copied as it is, escaped,
// or checked as part of a multi-byte UTF-8 sequence.
enum ByteClass : unsigned char { plain, escaped, multiByte };

constexpr auto byteClasses = [] {
    std::array<ByteClass, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        classes[c] = c < 0x20 || c == '"' || c == '\\' ? escaped : c >= 0x80 ? multiByte : plain;
    }
    return classes;
}();

// A quoted text, copied sixteen bytes at a time up to the next byte that
// needs care. Invalid UTF-8 is written as U+FFFD, so the result is always
// valid JSON.
void writeString(Output& out, std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    const char* p = text.data();
    const char* const end = p + text.size();
    // Room for the text unchanged plus the quotes, and sixteen bytes of slack
    // for whole blocks written past the end; each escape asks for more.
    char* to = out.room(text.size() + 2 + 16);
    const Output::Mark start = out.mark();
    *to++ = '"';
    for (;;) {
#if defined(__SSE2__)
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        const __m128i space = _mm_set1_epi8(0x20);
        while (end - p >= 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
            const __m128i special = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)), _mm_cmplt_epi8(bytes, space));
            const int mask = _mm_movemask_epi8(special);
            if (mask != 0) {
                const int plainBytes = __builtin_ctz(static_cast<unsigned>(mask));
                p += plainBytes;
                to += plainBytes;
                break;
            }
            p += 16;
            to += 16;
        }
#endif
        while (p != end && byteClasses[static_cast<unsigned char>(*p)] == plain) *to++ = *p++;
        if (p == end) break;
        const auto c = static_cast<unsigned char>(*p);
        if (byteClasses[c] == multiByte) {
            const std::size_t length = JSONText::utf8SequenceLength(p, end);
            if (length == 0) {
                out.rewind(start);
                writeString(out, Unicode::decodeUTF8Lossy(text));
                return;
            }
            std::memcpy(to, p, length);
            to += length;
            p += length;
            continue;
        }
        // An escape takes up to six bytes for the one it stands for.
        out.advance(to);
        to = out.room(static_cast<std::size_t>(end - p) + 6 + 1 + 16);
        *to++ = '\\';
        switch (c) {
        case '"': *to++ = '"'; break;
        case '\\': *to++ = '\\'; break;
        case '\b': *to++ = 'b'; break;
        case '\f': *to++ = 'f'; break;
        case '\n': *to++ = 'n'; break;
        case '\r': *to++ = 'r'; break;
        case '\t': *to++ = 't'; break;
        default:
            std::memcpy(to, "u00", 3);
            to[3] = hex[c >> 4];
            to[4] = hex[c & 0xF];
            to += 5;
        }
        ++p;
    }
    *to++ = '"';
    out.advance(to);
}

// Nodes are read in the order the members are sorted in, not the order they
// were laid out in, so the node a few members ahead is asked for early.
constexpr std::size_t prefetchDistance = 2;

void prefetch(const JSON& value) {
    if (JSONAccess::holdsNode(value)) __builtin_prefetch(JSONAccess::node(value));
}

void newline(Output& out, std::size_t depth) {
    char* at = out.room(1 + depth * 2);
    *at = '\n';
    std::memset(at + 1, ' ', depth * 2);
    out.advance(at + 1 + depth * 2);
}

// The writer of serialized() and serialize(): with a sink, each full block
// goes there between values. Writes from an explicit stack rather than by
// recursion, so any depth is fine. Object members are held sorted by key, so
// keys come out sorted.
void writeJSON(const JSON& root, Output& out, bool pretty, const std::function<void(std::string_view)>* sink) {
    using Kind = JSON::Kind;
    struct Frame {
        const JSON* container;
        std::size_t next;
        std::size_t count;
        bool isArray;
    };
    std::vector<Frame> stack;
    // Writes a scalar or an empty container whole; opens any other container.
    auto begin = [&](const JSON& value) {
        switch (value.kind()) {
        case Kind::null: out.put("null"); break;
        case Kind::boolean:
            if (JSONAccess::boolean(value)) {
                out.put("true");
            } else {
                out.put("false");
            }
            break;
        case Kind::number: writeNumber(out, value); break;
        case Kind::string: writeString(out, JSONAccess::inlinedText(value)); break;
        case Kind::array: {
            const std::size_t count = JSONAccess::arrayNode(value)->items.size();
            if (count == 0) {
                out.put("[]");
            } else {
                out.put('[');
                stack.push_back(Frame{&value, 0, count, true});
            }
            break;
        }
        case Kind::object: {
            const std::size_t count = JSONAccess::members(value).size();
            if (count == 0) {
                out.put("{}");
            } else {
                out.put('{');
                stack.push_back(Frame{&value, 0, count, false});
            }
            break;
        }
        }
    };
    begin(root);
    while (!stack.empty()) {
        if (sink) out.drain(*sink);
        Frame& frame = stack.back();
        if (frame.next == frame.count) {
            const bool isArray = frame.isArray;
            stack.pop_back();
            if (pretty) newline(out, stack.size());
            out.put(isArray ? ']' : '}');
            continue;
        }
        if (frame.next > 0) out.put(',');
        if (pretty) newline(out, stack.size());
        const std::size_t index = frame.next++;
        if (frame.isArray) {
            const JSON* items = JSONAccess::arrayNode(*frame.container)->items.data();
            if (index + prefetchDistance < frame.count) prefetch(items[index + prefetchDistance]);
            begin(items[index]);
        } else {
            const auto* members = JSONAccess::members(*frame.container).data();
            if (index + prefetchDistance < frame.count) prefetch(members[index + prefetchDistance].value);
            const auto& member = members[index];
            writeString(out, member.name());
            if (pretty) {
                out.put(": ");
            } else {
                out.put(':');
            }
            begin(member.value);  // may grow the stack: `frame` is not used after this
        }
    }
    if (sink) out.finish(*sink);
}

}  // namespace

std::string JSON::serialized(bool pretty) const {
    Output out;
    writeJSON(*this, out, pretty, nullptr);
    return out.text();
}

void JSON::serialize(const std::function<void(std::string_view)>& sink, bool pretty) const {
    // Each block goes to the sink once full, so small ones keep the memory small.
    Output out(64 << 10);
    writeJSON(*this, out, pretty, &sink);
}

}  // namespace ovellin
