// The JSON reader and writer byte by byte: error texts, the edges of the fast
// string paths, numbers at the ends of their ranges, and the lifetime of
// values taken from a parsed document. Where the reader must behave as the
// general-purpose library it replaced (nlohmann/json, which the test fakes
// still use), the test reads the same bytes with that library and compares.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "OvellinCore/Coding/JSON.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {
namespace {

using Kind = JSON::Kind;

// The parser's account of why JSON::parse refused the bytes (its plain
// text when there is none), or nothing when it accepts them.
std::optional<std::string> parseError(std::string_view text) {
    try {
        // The parsed value is dropped because only the verdict matters here. An exception of
        // another type is not caught, so it fails the running test instead of passing for a
        // refusal.
        JSON::parse(text);
        return std::nullopt;
    } catch (const JSONDecodingError& error) {
        // detail() carries the place and cause of a syntax error. When it is empty, what() stands
        // in, so a refusal still gives a text and nullopt is left to mean accepted.
        if (!error.detail().empty()) return error.detail();
        return std::string(error.what());
    }
}

// MARK: error texts

TEST(JSONReaderErrors, TextsSayWhereAndWhy) {
    // The rows for syntax errors share this opening. The overflow rows carry a different exception
    // number and name no position, and the nesting row has no library prefix, so those spell out
    // their whole text.
    const std::string syntax = "[json.exception.parse_error.101] parse error at ";
    const struct {
        std::string text;
        std::string what;
    } cases[] = {
        {"", syntax + "line 1, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {"   ", syntax + "line 1, column 4: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
        {"{", syntax + "line 1, column 2: syntax error while parsing object key - unexpected end of input; expected string literal"},
        {"[1,]", syntax + "line 1, column 4: syntax error while parsing value - unexpected ']'; expected '[', '{', or a literal"},
        {"{'a':1}", syntax + "line 1, column 2: syntax error while parsing object key - invalid literal; last read: '{''; expected string literal"},
        {"tru", syntax + "line 1, column 4: syntax error while parsing value - invalid literal; last read: 'tru'"},
        {"[true, tru]", syntax + "line 1, column 11: syntax error while parsing value - invalid literal; last read: '[true, tru]'"},
        {"01", syntax + "line 1, column 2: syntax error while parsing value - unexpected number literal; expected end of input"},
        {"1.", syntax + "line 1, column 3: syntax error while parsing value - invalid number; expected digit after '.'; last read: '1.'"},
        {"[-]", syntax + "line 1, column 3: syntax error while parsing value - invalid number; expected digit after '-'; last read: '-]'"},
        {"1e+", syntax + "line 1, column 4: syntax error while parsing value - invalid number; expected digit after exponent sign; last read: '1e+'"},
        {"[1] x", syntax + "line 1, column 5: syntax error while parsing value - invalid literal; last read: '1] x'; expected end of input"},
        {"[1 2]", syntax + "line 1, column 4: syntax error while parsing array - unexpected number literal; expected ']'"},
        {R"({"a" 1})", syntax + "line 1, column 6: syntax error while parsing object separator - unexpected number literal; expected ':'"},
        {R"({"a":1 "b":2})", syntax + "line 1, column 10: syntax error while parsing object - unexpected string literal; expected '}'"},
        {R"(["abc" x])", syntax + "line 1, column 8: syntax error while parsing array - invalid literal; last read: '\"abc\" x'; expected ']'"},
        {"\"abc", syntax + "line 1, column 5: syntax error while parsing value - invalid string: missing closing quote; last read: '\"abc'"},
        {"\"a\nb\"", syntax + "line 2, column 0: syntax error while parsing value - invalid string: control character U+000A (LF) must be escaped to \\u000A or \\n; last read: '\"a<U+000A>'"},
        {"{\n  \"a\": [1,\n  2,,]\n}", syntax + "line 3, column 5: syntax error while parsing value - unexpected ','; expected '[', '{', or a literal"},
        {R"(["\x"])", syntax + "line 1, column 4: syntax error while parsing value - invalid string: forbidden character after backslash; last read: '\"\\x'"},
        {R"("\u12")", syntax + "line 1, column 6: syntax error while parsing value - invalid string: '\\u' must be followed by 4 hex digits; last read: '\"\\u12\"'"},
        {R"("\ud800")", syntax + "line 1, column 8: syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800\"'"},
        {R"("\udc00")", syntax + "line 1, column 7: syntax error while parsing value - invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF; last read: '\"\\udc00'"},
        {"\"\xED\xA0\x80\"", syntax + "line 1, column 3: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xED\xA0'"},
        {"\xEF\xBB", syntax + "line 1, column 3: syntax error while parsing value - invalid BOM; must be 0xEF 0xBB 0xBF if given; last read: '\xEF\xBB'"},
        {"1e400", "[json.exception.out_of_range.406] number overflow parsing '1e400'"},
        {"[-1E400]", "[json.exception.out_of_range.406] number overflow parsing '-1E400'"},
        {"1" + std::string(309, '0'), "[json.exception.out_of_range.406] number overflow parsing '1" + std::string(309, '0') + "'"},
        {std::string(JSON::maxDepth, '[') + "{", "The data is not valid JSON: nested deeper than 512 levels."},
        // The first fault in reading order counts, even when the nesting is too deep later.
        {"[x" + std::string(600, '['), syntax + "line 1, column 2: syntax error while parsing value - invalid literal; last read: '[x'"},
    };
    // The complete message is compared, so one changed word or column fails the row. EXPECT rather
    // than ASSERT lets the remaining rows run and show all differences at once.
    for (const auto& c : cases) EXPECT_EQ(parseError(c.text), c.what) << c.text;
}

TEST(JSONReaderErrors, AcceptedAsAlways) {
    // A byte order mark may open the text; a NUL byte after the value ends it.
    EXPECT_EQ(JSON::parse("\xEF\xBB\xBF[1]"), JSON::parse("[1]"));
    // The length is given by hand because a view made from the bare literal would stop at the NUL.
    // The 14 bytes are four up to the blank, the NUL itself and nine after it.
    EXPECT_EQ(JSON::parse(std::string_view("[1] \0 trailing", 14)), JSON::parse("[1]"));
    // A NUL ends the input wherever a token could start. Ahead of the value that leaves an empty
    // text, which is refused.
    EXPECT_TRUE(parseError(std::string_view("\0[1]", 4)));
    // Here the NUL comes after the comma, so the array is cut off while a value is still due, and
    // the closing bracket behind it does not count.
    EXPECT_TRUE(parseError(std::string_view("[1,\0]", 5)));
}

// MARK: comparison with the reader it replaced

// Reads text with nlohmann/json under the same nesting limit, as JSON::parse
// did before it had a reader of its own.
struct ReferenceReader {
    using json = nlohmann::json;
    // Number of containers open at this point of the text. open() raises it and the two end
    // callbacks lower it.
    int depth = 0;
    // Set by parse_error alone, so it stays empty when the reading was stopped by the nesting
    // limit.
    std::string message;
    // Separates a stop made by open() from a syntax error, since sax_parse returns false for both.
    bool tooDeep = false;

    // A callback returns true to let the reading go on. The values are thrown away, because this
    // pass settles only whether the text is accepted and with which words; expectSameValue
    // compares the values later.
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(json::number_integer_t) { return true; }
    bool number_unsigned(json::number_unsigned_t) { return true; }
    bool number_float(json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    // JSON text has no binary values. They come from the library's binary formats, so this
    // callback is not reached here.
    bool binary(json::binary_t&) { return false; }
    bool key(std::string&) { return true; }
    bool start_object(std::size_t) { return open(); }
    bool start_array(std::size_t) { return open(); }
    // The comma operator lowers the depth and then yields true, whatever the new depth is.
    // Yielding the depth itself would stop the reading when the outermost container closes and the
    // count reaches 0.
    bool end_object() { return --depth, true; }
    bool end_array() { return --depth, true; }
    // The library reports number overflow here as well as syntax errors, which is why both kinds
    // of text can be compared. Returning false makes sax_parse give up and return false.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        message = error.what();
        return false;
    }
    // The limit is tested before counting, so exactly maxDepth containers may be open at once.
    // With 512, the 512th bracket raises depth to 512 and the 513th is refused.
    bool open() {
        if (depth >= JSON::maxDepth) {
            tooDeep = true;
            return false;
        }
        ++depth;
        return true;
    }

    static std::optional<std::string> errorOf(std::string_view text) {
        ReferenceReader reader;
        // sax_parse is strict by default: anything but white space after the value is an error, as
        // the row "[1] x" expects of JSON::parse.
        if (json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
        if (reader.tooDeep) return "The data is not valid JSON: nested deeper than 512 levels.";
        return reader.message;
    }
};

// Walks both values together, led by the type the library chose. An ASSERT leaves only the current
// call, which is enough to keep the loops below from indexing past a container whose size or kind
// differs. The source text goes along through the recursion so that a failure deep inside still
// shows what was parsed.
void expectSameValue(const JSON& ours, const nlohmann::json& theirs, const std::string& text) {
    switch (theirs.type()) {
    case nlohmann::json::value_t::null: EXPECT_TRUE(ours.isNull()) << text; return;
    case nlohmann::json::value_t::boolean: EXPECT_EQ(ours.boolValue(), theirs.get<bool>()) << text; return;
    // The library holds whole numbers without a minus sign as unsigned and negative ones as
    // signed. Each is read back through the accessor of its own type, so 18446744073709551615 is
    // compared without passing through a signed or floating value.
    case nlohmann::json::value_t::number_unsigned:
        EXPECT_TRUE(ours.isInteger()) << text;
        EXPECT_EQ(ours.uint64Value(), theirs.get<std::uint64_t>()) << text;
        return;
    case nlohmann::json::value_t::number_integer:
        EXPECT_TRUE(ours.isInteger()) << text;
        EXPECT_EQ(ours.int64Value(), theirs.get<std::int64_t>()) << text;
        return;
    case nlohmann::json::value_t::number_float: {
        EXPECT_FALSE(ours.isInteger()) << text;
        const double expected = theirs.get<double>();
        const std::optional<double> actual = ours.doubleValue();
        ASSERT_TRUE(actual) << text;
        EXPECT_EQ(*actual, expected) << text;
        // -0.0 == 0.0 holds for doubles, so a lost sign would pass the comparison above unnoticed.
        EXPECT_EQ(std::signbit(*actual), std::signbit(expected)) << text;
        return;
    }
    case nlohmann::json::value_t::string: EXPECT_EQ(ours.stringValue(), theirs.get<std::string>()) << text; return;
    case nlohmann::json::value_t::array: {
        ASSERT_EQ(ours.kind(), Kind::array) << text;
        ASSERT_EQ(ours.array().size(), theirs.size()) << text;
        for (std::size_t i = 0; i < theirs.size(); ++i) expectSameValue(ours[i], theirs[i], text);
        return;
    }
    case nlohmann::json::value_t::object: {
        ASSERT_EQ(ours.kind(), Kind::object) << text;
        ASSERT_EQ(ours.object().size(), theirs.size()) << text;
        // The two maps can be walked in step because both keep their keys in byte order, and the
        // size check above keeps this iterator from running past the end. A difference in order
        // would show up as unequal keys.
        auto mine = ours.object().begin();
        for (auto it = theirs.begin(); it != theirs.end(); ++it, ++mine) {
            EXPECT_EQ(mine->first, it.key()) << text;
            expectSameValue(mine->second, it.value(), text);
        }
        return;
    }
    default: ADD_FAILURE() << "unexpected value in " << text;
    }
}

// Seeds that touch every part of the grammar, mutated a byte or a few at a
// time from a fixed seed: both readers must accept the same texts with the
// same values and refuse the others with the same words.
TEST(JSONReaderErrors, AgreesWithTheReaderItReplaced) {
    const std::vector<std::string> seeds = {
        R"({"data":{"organization":{"login":"acme","repositories":{"totalCount":2,"nodes":[{"name":"api","isPrivate":true,"pushedAt":"2024-05-01T12:00:00Z","description":null},{"name":"web","stargazerCount":12}]}}}})",
        "[0,-0,12,-7,9007199254740993,-9223372036854775808,18446744073709551615,18446744073709551616,1.5,-2.25e-3,1E+2,0.1e1,4.9e-324,1e-400]",
        R"({"text":"tab\there \"quoted\" back\\slash \/ \b\f\n\r \u0041\u00e9\u20ac\ud83d\ude00 end","caf\u00e9":"caf\u00e9","a":1,"a":2})",
        "{\n  \"pretty\": [\n    true,\n    false,\n    null\n  ],\r\n\t\"non-ascii\": \"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 and a text long enough for a node of its own\"\n}",
        "\xEF\xBB\xBF[[[{}],[]],{\"k\":[{\"deep\":{\"er\":[1]}}]}]",
        R"("a plain string of more than sixteen bytes, so the wide scan runs")",
        R"([{"id":1,"name":"a","tags":["x"]},{"id":2,"name":"b","tags":[]},{"name":"c","id":3},{"id":4,"id":5,"name":"d"},{"id":{"id":{"id":6}}}])",
    };
    // Structural characters, white space, the letters of literals and escapes, and bytes that
    // begin, continue or break UTF-8 sequences, so that a single edit often lands on a rule of the
    // grammar.
    static const char bytes[] = "{}[]:,\"\\/ \t\n\r0123456789-+.eEtrufalsnuabcdefABCDEF"
                                "\x00\x01\x1F\x7F\x80\xBF\xC2\xC3\xE0\xED\xA0\xEF\xBB\xF0\xF4\x90\xFF";
    // The bytes include a NUL, so the length must come from sizeof; a string built from the
    // pointer alone would end there. Subtracting 1 drops the terminator of the literal and keeps
    // the NUL in the middle.
    const std::string alphabet(bytes, sizeof bytes - 1);
    // The sequence of this engine is fixed by the C++ standard, and the plain remainder below
    // avoids the library's distributions, whose results may differ between implementations. A
    // failing text therefore comes back on each run.
    std::mt19937_64 random(20240501);
    // n must not be 0. The alphabet is not empty, and the edit loop stops as soon as the text is.
    auto below = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    int accepted = 0;
    int refused = 0;
    for (const std::string& seed : seeds) {
        // Seven seeds with 3000 rounds each make 21000 texts. Every round starts again from the
        // whole seed, so damage does not pile up.
        for (int round = 0; round < 3000; ++round) {
            std::string text = seed;
            const std::size_t edits = 1 + below(3);
            for (std::size_t e = 0; e < edits && !text.empty(); ++e) {
                // The position is always an existing byte, so an insertion goes before it and a
                // truncation drops at least one byte. Truncating at 0 empties the text, and the
                // loop condition then ends the edits.
                const std::size_t at = below(text.size());
                switch (below(4)) {
                case 0: text[at] = alphabet[below(alphabet.size())]; break;
                case 1: text.insert(at, 1, alphabet[below(alphabet.size())]); break;
                // Up to three bytes go; erase stops by itself at the end of the text when fewer
                // are left.
                case 2: text.erase(at, 1 + below(3)); break;
                default: text.resize(at); break;
                }
            }
            const std::optional<std::string> expected = ReferenceReader::errorOf(text);
            const std::optional<std::string> actual = parseError(text);
            // Comparing the optionals checks verdict and wording together. ASSERT ends the test at
            // the first difference, so the parse calls further down run only on texts both readers
            // accepted and do not throw.
            ASSERT_EQ(actual, expected) << text;
            if (expected) {
                ++refused;
                continue;
            }
            ++accepted;
            const JSON value = JSON::parse(text);
            expectSameValue(value, nlohmann::json::parse(text), text);
            // What the writer makes of a mutated value must read back as an equal value. This
            // compares values and not bytes, since spacing, escapes and key order may change on
            // the way.
            EXPECT_EQ(JSON::parse(value.serialized()), value) << text;
        }
    }
    // Both kinds of outcome were exercised.
    EXPECT_GT(accepted, 500);
    // Without these floors the test could pass while testing little, for example if a change to
    // the edits left nearly all texts valid or nearly all broken.
    EXPECT_GT(refused, 5000);
}

// MARK: numbers

TEST(JSONReaderNumbers, EdgesOfTheirRanges) {
    const double denormal = std::numeric_limits<double>::denorm_min();
    const struct {
        const char* text;
        bool isInteger;
        double value;
    } cases[] = {
        {"10000000000000000000", true, 1e19},           // 20 digits, within 64 bits
        {"99999999999999999999", false, 1e20},          // 20 digits, beyond them
        {"100000000000000000000", false, 1e20},
        {"-9223372036854775809", false, -9223372036854775808.0},
        {"1e-400", false, 0.0},                         // too close to zero: zero
        {"-1e-400", false, -0.0},
        {"4.9e-324", false, denormal},
        {"0.000000000000000000000000000000001e-300", false, 0.0},
        {"-0.0", false, -0.0},
        {"0e999999999999", false, 0.0},
        {"1.7976931348623157e308", false, std::numeric_limits<double>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const JSON value = JSON::parse(c.text);
        EXPECT_EQ(value.isInteger(), c.isInteger);
        ASSERT_TRUE(value.doubleValue());
        // Exact equality is intended: the nearest double is expected, not one close to it.
        EXPECT_EQ(*value.doubleValue(), c.value);
        EXPECT_EQ(std::signbit(*value.doubleValue()), std::signbit(c.value));
    }
    // 10^19 lies above 2^63 (about 9.22 * 10^18) and below 2^64 (about 1.84 * 10^19), so it fits
    // only the unsigned type. The table compares doubles; this line checks that the integer itself
    // is exact.
    EXPECT_EQ(JSON::parse("10000000000000000000").uint64Value(), 10000000000000000000u);
    EXPECT_TRUE(parseError("1.7976931348623159e308"));  // rounds beyond the largest double
}

// MARK: strings around the wide scan

// The text JSON::serialized writes for valid UTF-8, one byte at a time.
std::string plainEscape(std::string_view text) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char byte : text) {
        // Plain char may be signed. Without the cast, bytes from 0x80 up would be negative, pass
        // the test for control characters and be escaped.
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
                // Bytes of multi-byte sequences are copied unchecked, so callers with ill-formed
                // text must first run it through decodeUTF8Lossy.
                out += byte;
            }
        }
    }
    return out + "\"";
}

// Texts and keys of every length up to three wide blocks with one special
// byte or sequence at every position: written as the plain loop writes them,
// read back unchanged.
TEST(JSONReaderStrings, SpecialBytesAtEveryPosition) {
    const std::string specials[] = {"\"", "\\", "\n", "\x01", "\x1F", "/", "\x7F", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    for (std::size_t length = 0; length <= 48; ++length) {
        // The position runs up to and including length, so the special text also comes right after
        // the last plain byte, directly before the closing quote.
        for (std::size_t at = 0; at <= length; ++at) {
            for (const std::string& special : specials) {
                std::string text(length, 'x');
                text.insert(at, special);
                const std::string written = JSON(text).serialized();
                ASSERT_EQ(written, plainEscape(text)) << length << " " << at;
                ASSERT_EQ(JSON::parse(written).stringValue(), text) << written;
                // The same written string now serves as a key, which takes the reader and the
                // writer through their handling of keys. The lookup uses the unescaped text, so it
                // succeeds only if the key was decoded.
                const JSON object = JSON::parse("{" + written + ":1}");
                ASSERT_EQ(object[text].intValue(), 1) << written;
                ASSERT_EQ(object.serialized(), "{" + written + ":1}");
            }
        }
    }
}

// Each fault must be noticed at whatever offset it falls, in the wide scan or in the bytes left
// over after it. The UTF-8 faults are a stray continuation byte, a lead byte without its
// continuation, an encoded surrogate and a code point above U+10FFFF.
TEST(JSONReaderStrings, FaultsAtEveryPosition) {
    const std::string faults[] = {"\x01", "\n", "\x80", "\xC3", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\\q", "\\u12x4"};
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (const std::string& fault : faults) {
                std::string text(length, 'x');
                text.insert(at, fault);
                EXPECT_TRUE(parseError("\"" + text + "\"")) << text;
                // Writing replaces what is not UTF-8 and stays readable.
                if (!Unicode::isValidUTF8(text)) {
                    // Reached for the four faults that are ill-formed UTF-8. The other four are
                    // ordinary text to the writer, which only has to escape their control
                    // characters and backslashes.
                    EXPECT_EQ(JSON(text).serialized(), plainEscape(Unicode::decodeUTF8Lossy(text))) << text;
                }
            }
        }
    }
}

TEST(JSONReaderStrings, LongTextsWithEscapesAndAFaultLate) {
    // Escapes make the written text outgrow the room first asked for; a
    // fault near the end still rewrites the whole text with U+FFFD.
    std::string text;
    for (int i = 0; i < 300; ++i) text += std::string(37, 'y') + "\n\"\x01";
    const std::string written = JSON(text).serialized();
    EXPECT_EQ(written, plainEscape(text));
    EXPECT_EQ(JSON::parse(written).stringValue(), text);
    // The lead byte 0xC3 is followed by a bracket instead of a continuation byte, so it alone
    // becomes U+FFFD and the bracket stays. It sits five bytes from the old end, after nearly all
    // of the text has been written.
    text.insert(text.size() - 5, "\xC3(");
    EXPECT_EQ(JSON(text).serialized(), plainEscape(Unicode::decodeUTF8Lossy(text)));
    // With a neighbour on each side, rewriting the faulty text must leave the output already made
    // for the 1 in place and carry on correctly with the 2.
    EXPECT_EQ(JSON(JSON::Array{JSON(1), JSON(text), JSON(2)}).serialized(),
              "[1," + plainEscape(Unicode::decodeUTF8Lossy(text)) + ",2]");
}

TEST(JSONReaderStrings, EscapedKeysAreTheSameKeys) {
    // The last of two spellings of one key wins, as with any repeated key.
    const JSON value = JSON::parse(R"({"a":1,"\u0061":2,"caf\u00e9":3,"café":4})");
    // Four members with two spellings of each key leave two entries, so keys are compared after
    // their escapes are decoded.
    EXPECT_EQ(value.object().size(), 2u);
    EXPECT_EQ(value["a"].intValue(), 2);
    EXPECT_EQ(value["caf\xC3\xA9"].intValue(), 4);
}

// Objects of one kind usually repeat their keys in one order; the reader
// must still read every object by its own keys when the order changes.
TEST(JSONReaderStrings, ObjectsOfOneShapeAndVariations) {
    // The third object swaps the order of its keys, the fourth and fifth repeat one, the sixth
    // stops early and the last brings a new key. Each follows objects with which a remembered
    // order of keys would no longer agree.
    const JSON value = JSON::parse(
        R"([{"b":1,"a":2},{"b":3,"a":4},{"a":5,"b":6},{"b":7,"a":8,"b":9},{"b":10,"a":11,"b":12},{"b":13},{"b":14,"c":15}])");
    const std::string expected = R"([{"a":2,"b":1},{"a":4,"b":3},{"a":5,"b":6},{"a":8,"b":9},{"a":11,"b":12},{"b":13},{"b":14,"c":15}])";
    EXPECT_EQ(value.serialized(), expected);
    // Three members were written for this object, but b is repeated, so it counts two and keeps 9
    // for b.
    EXPECT_EQ(value[3].object().size(), 2u);
}

// MARK: values taken from a parsed document

TEST(JSONReaderValues, PartsOutliveTheirDocument) {
    const std::string longName = "a long name well beyond the inline size";
    // Held in an optional so that the document can be destroyed at a chosen point while the parts
    // taken from it are still in scope.
    std::optional<JSON> doc = JSON::parse(
        R"({"list":[{"name":")" + longName + R"("},2],"k":{"x":1},"s":"another text longer than twenty-two bytes"})");
    const JSON item = (*doc)["list"][0];
    const JSON text = (*doc)["s"];
    // Taken through the map rather than by operator[], so parts reached either way are covered.
    const JSON fromMap = doc->object().at("k");
    const JSON built(JSON::Array{(*doc)["k"], (*doc)["s"]});
    const std::vector<JSON> items((*doc)["list"].array().begin(), (*doc)["list"].array().end());
    JSON reassigned = (*doc)["k"];
    // The right side is a part of the value being overwritten. The assignment must secure x before
    // it lets go of the old contents, or it would copy from freed memory.
    reassigned = reassigned["x"];
    // From here on the parts live by their own hold on the data. The texts are longer than the
    // inline size, so they really depend on shared storage.
    doc.reset();
    EXPECT_EQ(item["name"].stringValue(), longName);
    EXPECT_EQ(text.stringValue(), "another text longer than twenty-two bytes");
    EXPECT_EQ(fromMap["x"].intValue(), 1);
    EXPECT_EQ(built.serialized(), R"([{"x":1},"another text longer than twenty-two bytes"])");
    EXPECT_EQ(items.at(1).intValue(), 2);
    EXPECT_EQ(items.at(0).object().at("name").stringValue(), longName);
    EXPECT_EQ(reassigned.intValue(), 1);
}

TEST(JSONReaderValues, SharedAcrossThreads) {
    std::string text = "[";
    for (int i = 0; i < 200; ++i) text += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(i) + R"(,"name":"repository number )" + std::to_string(i) + R"( of the organization"})";
    text += "]";
    std::optional<JSON> doc = JSON::parse(text);
    // One list per thread, sized before the threads start, so each writes to its own element and
    // no lock is needed.
    std::vector<std::vector<JSON>> taken(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < taken.size(); ++t) {
        // The copy is made on the main thread while the closure is built, so it exists before
        // doc.reset() below. The index is captured by value because the loop changes it.
        threads.emplace_back([&, t, copy = *doc] {
            // Each round copies and drops a handle to all 200 names, so the threads raise and
            // lower the same counts. It also asks for the map of one item, numbers 0 to 49 in
            // turn, which lets several threads request an unbuilt map at the same moment. Names
            // are kept in the first round only, 200 per thread.
            for (int round = 0; round < 50; ++round) {
                for (const JSON& item : copy.array()) {
                    JSON name = item["name"];
                    if (round == 0) taken[t].push_back(std::move(name));
                }
                (void)copy.array()[static_cast<std::size_t>(round)].object();
            }
        });
    }
    // The main thread gives up its hold while the workers may still be reading, so the data must
    // last until the final copy or name is gone, whichever thread drops it.
    doc.reset();
    // The lists may be read only after the join; before it the workers could still be appending to
    // them.
    for (auto& thread : threads) thread.join();
    for (const auto& names : taken) {
        ASSERT_EQ(names.size(), 200u);
        EXPECT_EQ(names[7].stringValue(), "repository number 7 of the organization");
    }
}

}  // namespace
}  // namespace ovellin
