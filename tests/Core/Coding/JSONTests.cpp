/*
 * Checks the JSON value from its accessors through equality, parsing, building and writing to the
 * lifetime of shared parts, and then the reading and writing of ISO dates. The tests share no
 * state. Many are tables whose rows all go through the same checks, with the input attached to a
 * failure. A recurring path is to parse a text, read it through the accessors, serialize it and
 * parse the result again, which must give an equal value. That leans on equality comparing numbers
 * by value and not by how they are held, a rule with tests of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OvellinCore/Coding/ISODate.h"
#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/Coding/JSONReading.h"
// The probe of whether an object has built its map.
#include "OvellinCore/Coding/JSONStorage.h"
#include "tests/Foundation/TestSupport.h"

namespace ovellin {
namespace json_tests {

using namespace std::chrono;
using Kind = JSON::Kind;

// Builds the expected instants from calendar fields with std::chrono alone, so they do not depend
// on the date code under test. The fields are not checked; pass a real date and time.
Date utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
    return Date{sys_days{year{y} / mo / d}} + hours{h} + minutes{mi} + seconds{s};
}

// nested(2, '[', ']', "{}") gives [[{}]]. Containers inside inner count on top of depth, which the
// tests of the depth limit rely on. A negative depth would turn into a huge length.
std::string nested(int depth, char open, char close, const std::string& inner = "") {
    return std::string(static_cast<std::size_t>(depth), open) + inner + std::string(static_cast<std::size_t>(depth), close);
}

// MARK: accessors

TEST(JSONAccessors, MissingPathsReadAsNull) {
    const JSON doc = JSON::parse(R"({"a":{"b":[1,2,3]},"s":"text","n":null})");
    // The pointers are followed only after this statement, when the temporary JSON() of the first
    // entry is gone. A missing path must therefore refer to a null that outlives the value it was
    // looked up in. The entries cover a key on a null, a string and an array, a number on an
    // object, and indexes of -1, one past the end and far beyond.
    const std::vector<const JSON*> misses = {
        &JSON()["key"],          &doc["s"]["key"],        &doc["a"]["b"]["key"], &doc["missing"],
        &doc["a"]["x"]["y"],     &doc["a"]["b"][3],       &doc["a"]["b"][-1],    &doc["n"]["x"],
        &doc["a"][0],            &doc["a"]["b"][std::size_t{99}],
    };
    for (const JSON* value : misses) EXPECT_TRUE(value->isNull());
    EXPECT_EQ(doc["a"]["b"][2].intValue(), 3);
    // The index is given as an int above and as a 64-bit integer here, while the list of misses
    // also uses size_t. All of them must select an element by position.
    EXPECT_EQ(doc["a"]["b"][std::int64_t{0}].intValue(), 1);
}

TEST(JSONAccessors, NoAccessorConvertsBetweenKinds) {
    // The values are picked to tempt a conversion: 1 and 0 might pass for booleans, true for 1,
    // and "12" for a number.
    const JSON doc = JSON::parse(R"({"one":1,"t":true,"q":"12","zero":0,"f":3.5})");
    EXPECT_EQ(doc.kind(), Kind::object);
    EXPECT_EQ(doc["one"].kind(), Kind::number);
    EXPECT_EQ(doc["one"].intValue(), 1);
    // An integer does read as a double. Both are of the number kind, so this is not a conversion
    // between kinds.
    EXPECT_EQ(doc["one"].doubleValue(), 1.0);
    EXPECT_FALSE(doc["one"].stringValue());
    EXPECT_FALSE(doc["one"].boolValue());
    EXPECT_EQ(doc["t"].kind(), Kind::boolean);
    EXPECT_EQ(doc["t"].boolValue(), true);
    EXPECT_FALSE(doc["t"].intValue());
    EXPECT_EQ(doc["q"].kind(), Kind::string);
    EXPECT_EQ(doc["q"].stringValue(), "12");
    EXPECT_FALSE(doc["q"].intValue());
    EXPECT_EQ(doc["zero"].kind(), Kind::number);
    EXPECT_FALSE(doc["zero"].boolValue());
    EXPECT_FALSE(doc["f"].boolValue());
    // On other kinds array() and object() give empty containers, so callers can loop over them
    // without testing the kind first.
    EXPECT_TRUE(doc["one"].array().empty());
    EXPECT_TRUE(doc["one"].object().empty());
    EXPECT_EQ(doc.object().size(), 5u);
    EXPECT_EQ(doc.object().at("q"), JSON("12"));
}

// Counting an object's members, testing it for members and reading one
// leave its map unbuilt: large answers are read that way item by item, and
// a map for each item would take several times the memory of the answer.
TEST(JSONAccessors, CountingAndReadingMembersBuildsNoMap) {
    const JSON parsed = JSON::parse(R"([{},{"b":1,"a":2},[1,2],"text",null,3])");
    // An object built from members must behave like a parsed one here, so both ways of making one
    // are in the table.
    const JSON built = JSON::fromMembers({{"x", JSON(1)}, {"y", JSON("two")}, {"z", JSON()}});
    const struct {
        const char* name;
        // A reference, so the checks look at the value inside the parsed document. That document
        // must outlive the table, as it does here.
        const JSON& value;
        std::size_t members;
    } cases[] = {
        {"an empty object", parsed[0], 0}, {"a parsed object", parsed[1], 2}, {"a built object", built, 3},
        {"an array", parsed[2], 0},        {"a string", parsed[3], 0},        {"null", parsed[4], 0},
        {"a number", parsed[5], 0},        {"a missing value", parsed[9], 0},
    };
    // The kind is tested first, so an object's node is asked for only when the value is an object.
    // The map pointer is read without calling object(), which would build the map and spoil the
    // answer.
    const auto mapBuilt = [](const JSON& value) {
        return value.kind() == Kind::object && JSONAccess::objectNode(value)->map.load() != nullptr;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.memberCount(), c.members);
        EXPECT_EQ(isNonEmptyObject(c.value), c.members > 0);
        // Reads a member before the probe, so that a lookup which builds the map is caught. Only
        // the parsed object has "a", with the value 2; the rest must give null.
        EXPECT_TRUE(c.value["a"].isNull() || c.value["a"].intValue() == 2);
        // This has to come before the call of object() below. Once the map exists, the probe can
        // no longer tell who built it.
        EXPECT_FALSE(mapBuilt(c.value));
        // The probe sees a map once one is asked for.
        EXPECT_EQ(c.value.object().size(), c.members);
        // Shows that the probe can report true at all, without which the check for an unbuilt map
        // would prove nothing. Values that are not objects still report false after object() was
        // called on them.
        EXPECT_EQ(mapBuilt(c.value), c.value.kind() == Kind::object);
    }
}

TEST(JSONAccessors, IntIsExactForIntegersAndClampsTheRest) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(JSON(max).intValue(), max);
    EXPECT_EQ(JSON(min).intValue(), min);
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Getting it back
    // intact shows that integers do not pass through a double.
    EXPECT_EQ(JSON(9007199254740993LL).intValue(), 9007199254740993);
    // The largest unsigned value does not fit the signed result and is clamped. A plain cast would
    // give -1.
    EXPECT_EQ(JSON(std::numeric_limits<std::uint64_t>::max()).intValue(), max);
    EXPECT_EQ(JSON(9007199254740993LL).doubleValue(), 9007199254740992.0);  // the nearest double
}

// The fraction is cut toward zero, so -0.5 gives 0. Converting a double outside the range of the
// integer is undefined in C++, so the limits must be tested before the cast. 2^63 is the telling
// row: the largest int64 rounds up to 2^63 as a double, so a test for "greater than max" done in
// doubles would let it through. NaN fails every ordered comparison and needs its own answer, 0.
TEST(JSONAccessors, IntTruncatesAndClampsDoubles) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const struct {
        double value;
        std::int64_t expected;
    } cases[] = {
        {3.9, 3},
        {-3.9, -3},
        {-0.5, 0},
        {9007199254740993.0, 9007199254740992},
        {9223372036854775808.0, max},  // 2^63
        {1e300, max},
        {-9223372036854775808.0, min},
        {-1e300, min},
        {std::numeric_limits<double>::infinity(), max},
        {-std::numeric_limits<double>::infinity(), min},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(JSON(c.value).intValue(), c.expected) << c.value;
}

// nodes() yields elements only when "nodes" holds an array. A missing key, another kind of value
// or a document that is not an object gives an empty list, not an error.
TEST(JSONAccessors, Nodes) {
    const struct {
        const char* text;
        std::size_t count;
    } cases[] = {
        {R"({"nodes":[1,2]})", 2}, {R"({"nodes":[]})", 0},   {R"({"nodes":{}})", 0},
        {R"({"nodes":"x"})", 0},   {R"({"nodes":null})", 0}, {R"([1])", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(JSON::parse(c.text).nodes().size(), c.count) << c.text;
}

TEST(JSONAccessors, Date) {
    EXPECT_EQ(JSON("2011-04-10T20:09:31Z").date(), utc(2011, 4, 10, 20, 9, 31));
    EXPECT_EQ(JSON("2011-04-10T20:09:31.123Z").date(), utc(2011, 4, 10, 20, 9, 31) + milliseconds{123});
    // A number is not taken for a count of seconds, and a day without a time is refused too.
    EXPECT_FALSE(JSON(1302466171).date());
    EXPECT_FALSE(JSON("2011-04-10").date());
}

TEST(JSONAccessors, StringsOfEveryLength) {
    // Short texts sit in the value itself, longer ones in a shared node.
    for (std::size_t length : {0u, 1u, 21u, 22u, 23u, 200u}) {
        // Each length goes through the same steps: reading, copying, comparing, and writing and
        // parsing again, so both ways of storing a text must behave alike.
        const std::string text(length, 'x');
        const JSON value(text);
        EXPECT_EQ(value.stringValue(), text);
        const JSON copy = value;
        EXPECT_EQ(copy, value);
        EXPECT_EQ(JSON::parse(value.serialized()).stringValue(), text);
    }
    // A null pointer becomes JSON null and not an empty string.
    EXPECT_TRUE(JSON(static_cast<const char*>(nullptr)).isNull());
}

// MARK: equality

TEST(JSONEquality, Cases) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Neither the order of the keys nor the spelling of a number matters, so 1 and 1.0 are equal
    // inside containers as well. The order of array elements does matter, as the rows below show.
    EXPECT_EQ(JSON::parse(R"({"a":1,"b":[true,null,"x"]})"), JSON::parse(R"({"b":[true,null,"x"],"a":1.0})"));
    EXPECT_NE(JSON(1), JSON(true));
    EXPECT_NE(JSON(0), JSON(false));
    EXPECT_NE(JSON("1"), JSON(1));
    EXPECT_NE(JSON(), JSON(false));
    EXPECT_NE(JSON::parse("[1,2]"), JSON::parse("[2,1]"));
    EXPECT_NE(JSON::parse(R"({"a":1})"), JSON::parse(R"({"a":1,"b":2})"));
    EXPECT_NE(JSON::parse(R"({"a":1})"), JSON::parse(R"({"b":1})"));
    const JSON withNaN(JSON::Array{JSON(nan)});
    // NaN differs from itself, and the array holding it must too. Equality therefore cannot answer
    // true merely because both sides are the same value or share their storage.
    EXPECT_NE(withNaN, withNaN);
    EXPECT_EQ(JSON(JSON::Object{{"k", JSON(2)}}), JSON::parse(R"({"k":2})"));
}

// Numbers are equal when their exact values are, however each is held.
TEST(JSONEquality, NumbersByExactValue) {
    constexpr auto umax = std::numeric_limits<std::uint64_t>::max();
    // Converting one side to the type of the other would give wrong answers here. As a double,
    // 9223372036854775807 rounds to 2^63 and would match it. As bits, -1 equals the largest
    // unsigned value, and 2^63 equals the smallest signed one.
    const struct {
        JSON a;
        JSON b;
        bool equal;
    } cases[] = {
        {JSON(1), JSON(1.0), true},
        {JSON(0), JSON(-0.0), true},
        {JSON(0), JSON(0.5), false},
        {JSON(1u), JSON(1), true},
        {JSON::parse("1e3"), JSON::parse("1000"), true},
        {JSON::parse("9007199254740992"), JSON(9007199254740992.0), true},
        {JSON::parse("9007199254740993"), JSON(9007199254740992.0), false},  // 2^53 + 1 rounds to 2^53
        {JSON::parse("9007199254740993"), JSON::parse("9007199254740992"), false},
        {JSON::parse("9223372036854775807"), JSON(9223372036854775808.0), false},
        {JSON::parse("9223372036854775808"), JSON(9223372036854775808.0), true},
        {JSON::parse("9223372036854775808"), JSON(std::numeric_limits<std::int64_t>::min()), false},
        {JSON::parse("18446744073709551615"), JSON(umax), true},
        {JSON::parse("18446744073709551615"), JSON(18446744073709551616.0), false},
        {JSON(-1), JSON(umax), false},
        {JSON(std::numeric_limits<std::int64_t>::min()), JSON(-9223372036854775808.0), true},
        {JSON(1), JSON(std::numeric_limits<double>::quiet_NaN()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a.serialized() + " vs " + c.b.serialized());
        // Both orders are checked, because the operands may be held differently and the comparison
        // must give one answer whichever comes first.
        EXPECT_EQ(c.a == c.b, c.equal);
        EXPECT_EQ(c.b == c.a, c.equal);
    }
}

// MARK: parsing

// Whole numbers within [-2^63, 2^64) are held exactly and written back as
// read; any other number is a double.
TEST(JSONParse, NumbersKeepTheirExactValue) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    constexpr auto umax = std::numeric_limits<std::uint64_t>::max();
    const struct {
        const char* text;
        // Tells how the number is held, not whether it is whole: "2.0" is false here and still
        // reads as the integer 2.
        bool isInteger;
        // Empty when the exact value cannot be given. Unlike intValue(), these two reads do not
        // clamp or truncate: 2^63 has no signed value here, and -2.25 has neither.
        std::optional<std::int64_t> int64;
        std::optional<std::uint64_t> uint64;
        double asDouble;
        // Whole doubles may lose their point or exponent, so "1.5e3" is written as 1500, while the
        // last row keeps an exponent.
        const char* written;
    } cases[] = {
        {"0", true, 0, 0u, 0, "0"},
        {"-0", true, 0, 0u, 0, "0"},
        {"12", true, 12, 12u, 12, "12"},
        {"-7", true, -7, std::nullopt, -7, "-7"},
        {"9007199254740993", true, 9007199254740993, 9007199254740993u, 9007199254740992.0, "9007199254740993"},
        {"-9007199254740993", true, -9007199254740993, std::nullopt, -9007199254740992.0, "-9007199254740993"},
        {"9223372036854775807", true, max, 9223372036854775807u, 9223372036854775808.0, "9223372036854775807"},
        {"-9223372036854775808", true, min, std::nullopt, -9223372036854775808.0, "-9223372036854775808"},
        {"9223372036854775808", true, std::nullopt, 9223372036854775808u, 9223372036854775808.0,
         "9223372036854775808"},
        {"18446744073709551615", true, std::nullopt, umax, 18446744073709551616.0, "18446744073709551615"},
        // Beyond 64 bits, or written with a fraction or exponent: a double,
        // read as an integer only when it is whole and below 2^53, where no
        // other integer rounds to it.
        {"18446744073709551616", false, std::nullopt, std::nullopt, 18446744073709551616.0, "18446744073709551616"},
        {"-9223372036854775809", false, std::nullopt, std::nullopt, -9223372036854775808.0, "-9223372036854775808"},
        {"9.007199254740993e15", false, std::nullopt, std::nullopt, 9007199254740992.0, "9007199254740992"},
        {"9.007199254740991e15", false, 9007199254740991, 9007199254740991u, 9007199254740991.0, "9007199254740991"},
        {"-1e3", false, -1000, std::nullopt, -1000, "-1000"},
        {"1.5e3", false, 1500, 1500u, 1500, "1500"},
        {"2.0", false, 2, 2u, 2, "2"},
        {"-2.25", false, std::nullopt, std::nullopt, -2.25, "-2.25"},
        {"123456789012345678901234567890", false, std::nullopt, std::nullopt, 123456789012345678901234567890.0,
         "1.2345678901234568e+29"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const JSON value = JSON::parse(c.text);
        EXPECT_EQ(value.kind(), Kind::number);
        EXPECT_EQ(value.isInteger(), c.isInteger);
        EXPECT_EQ(value.int64Value(), c.int64);
        EXPECT_EQ(value.uint64Value(), c.uint64);
        EXPECT_EQ(value.doubleValue(), c.asDouble);
        EXPECT_EQ(value.serialized(), c.written);
        // "2.0" is written as "2" and comes back as an integer. The values are still equal because
        // equality looks at the exact number and not at how it is held.
        EXPECT_EQ(JSON::parse(value.serialized()), value);
    }
    // Contrast with the row for the same number in the table: int64Value() has no answer for 2^63,
    // while intValue() clamps it.
    EXPECT_EQ(JSON::parse("9223372036854775808").intValue(), max);
    EXPECT_TRUE(JSON(5u).isInteger());
    EXPECT_FALSE(JSON(5.0).isInteger());
    EXPECT_FALSE(JSON("1").isInteger());
    EXPECT_FALSE(JSON(true).int64Value());
    EXPECT_FALSE(JSON("5").uint64Value());
}

TEST(JSONParse, ScalarsAndContainers) {
    EXPECT_EQ(JSON::parse("true").boolValue(), true);
    EXPECT_TRUE(JSON::parse(" null ").isNull());
    EXPECT_EQ(JSON::parse(R"("a\u00e9\n")").stringValue(), "a\xC3\xA9\n");
    EXPECT_EQ(JSON::parse("[]").kind(), Kind::array);
    EXPECT_EQ(JSON::parse("{}").kind(), Kind::object);
    // A repeated key keeps its last value.
    EXPECT_EQ(JSON::parse(R"({"a":1,"b":2,"a":3})"), JSON::parse(R"({"a":3,"b":2})"));
}

TEST(JSONParse, ObjectKeysInAnyOrder) {
    // Keys sharing long prefixes, keys longer than a short text, an empty key,
    // non-ASCII keys, repeated keys, and objects large enough for a full sort.
    std::vector<std::string> keys = {"abcdefghZ", "abcdefghA",  "abcdefgh", "abcdefg",  "",
                                     "\xC3\xA9t\xC3\xA9", "a very long key that is stored apart", "a very long key that is stored apart too",
                                     "B", "b"};
    // 7919 leaves 39 when divided by 40 and shares no factor with it, so the keys k0 to k39 appear
    // once each, in the order 0, 39, 38 and so on down to 1. They are neither sorted nor repeated.
    for (int i = 0; i < 40; ++i) keys.push_back("k" + std::to_string(i * 7919 % 40));
    // All 50 keys, the ten fixed ones, and just three, so that large and small objects are both
    // sorted.
    for (std::size_t count : {keys.size(), std::size_t{10}, std::size_t{3}}) {
        std::string text = "{";
        // std::map orders std::string keys by unsigned bytes and so supplies the expected order,
        // with the non-ASCII key last.
        std::map<std::string, int> expected;
        for (std::size_t i = 0; i < count; ++i) {
            text += (i ? ",\"" : "\"") + keys[i] + "\":" + std::to_string(i);
            expected[keys[i]] = static_cast<int>(i);
        }
        // Repeat two keys: the last value wins.
        text += ",\"" + keys[0] + "\":-1,\"" + keys[count - 1] + "\":-2}";
        // The two repeated keys differ because count is at least 3. They replace entries and add
        // none: with 50 keys the text has 52 members and the object must have 50.
        expected[keys[0]] = -1;
        expected[keys[count - 1]] = -2;

        const JSON value = JSON::parse(text);
        // ASSERT is needed here, since the loop below advances an iterator over the object without
        // testing for its end.
        ASSERT_EQ(value.object().size(), expected.size());
        auto it = value.object().begin();
        for (const auto& [key, number] : expected) {
            EXPECT_EQ(value[key].intValue(), number) << key;
            EXPECT_EQ(it->first, key);
            ++it;
        }
        EXPECT_EQ(JSON::parse(value.serialized()), value);
        // This key shares its first eight bytes with three of the stored ones and sorts between
        // "abcdefgh" and "abcdefghA". A lookup that compared only those bytes would find a wrong
        // member.
        EXPECT_TRUE(value["abcdefgh!"].isNull());
    }
}

TEST(JSONParse, InvalidTextThrows) {
    // Besides broken syntax, the list holds a NaN literal, a number too large for a double, a byte
    // that is not UTF-8 and half of a surrogate pair. All must raise the one exception type
    // callers catch.
    const char* cases[] = {
        "",          "   ",       "{",           "[1,]",          R"({"a":})", "{'a':1}", "tru",
        "01",        "1.",        "NaN",         "[1] x",         "\"\x80\"",  "1e400",   R"({"a" 1})",
        "\"\\ud800\"",
    };
    for (const char* text : cases) EXPECT_THROW(JSON::parse(text), JSONDecodingError) << text;
}

// The error's text may reach a person; the parser's account (with a piece
// of the text it read) is kept apart for the log.
TEST(JSONParse, TheErrorSaysSoPlainlyAndKeepsTheParsersAccountApart) {
    try {
        // The text has 13 bytes and ends inside a string, so the end of input is met at column 14,
        // the place looked for below.
        JSON::parse(R"({"login": "oc)");
        ADD_FAILURE() << "no error";
    } catch (const JSONDecodingError& error) {
        // The fixed sentence must not contain input. EXPECT_STREQ compares the characters;
        // EXPECT_EQ on what() would compare pointers.
        EXPECT_STREQ(error.what(), "The data is not valid JSON.");
        EXPECT_NE(error.detail().find("line 1, column 14"), std::string::npos) << error.detail();
    }
}

TEST(JSONParse, DepthLimit) {
    // Arrays and objects count alike. maxDepth - 1 arrays around one object reach the limit
    // exactly, while maxDepth arrays around an empty object go one over. The very long rows must
    // be refused by the limit before the nesting can exhaust the stack.
    const struct {
        std::string text;
        bool ok;
    } cases[] = {
        {nested(JSON::maxDepth, '[', ']'), true},
        {nested(JSON::maxDepth + 1, '[', ']'), false},
        {nested(JSON::maxDepth - 1, '[', ']', "{\"a\":1}"), true},
        {nested(JSON::maxDepth, '[', ']', "{}"), false},
        {nested(100000, '[', ']'), false},
        {std::string(1000000, '['), false},
    };
    for (const auto& c : cases) {
        if (c.ok) {
            const JSON value = JSON::parse(c.text);
            EXPECT_EQ(JSON::parse(value.serialized()), value);
        } else {
            // Prints the length instead of the text, which is up to a million brackets long.
            EXPECT_THROW(JSON::parse(c.text), JSONDecodingError) << c.text.size();
        }
    }
}

// MARK: writing

// MARK: building

// An object built from a flat list of members is the object a map of the
// same members, set in the same order, gives: same members, same order of
// keys, same text.
TEST(JSONBuilt, MembersMakeTheSameObjectAsAMap) {
    const std::string sharedPrefix(8, 'k');
    // More members than a record has, with keys given twice far apart.
    JSON::Members many;
    // 7 and 25 share no factor, so 25 different keys appear before the first returns: m0 is set at
    // i = 0 and again at i = 25. Of the 40 members 15 are repeats, and m0 must end up as 25.
    for (int i = 0; i < 40; ++i) many.emplace_back("m" + std::to_string((i * 7) % 25), JSON(i));
    const struct {
        const char* name;
        // The order within each list matters, since a later member replaces an earlier one with
        // the same key. In the repeated-key row b ends as null, which is a value and leaves the
        // member in place.
        JSON::Members members;
    } cases[] = {
        {"Empty", {}},
        {"Unordered", {{"since", JSON("2025-03-01T09:30:00Z")}, {"id", JSON("a")}, {"chips", JSON(JSON::Array{})}}},
        {"RepeatedKeyKeepsTheLastValue",
         {{"b", JSON(1)}, {"a", JSON(2)}, {"b", JSON(3)}, {"a", JSON("x")}, {"b", JSON()}}},
        {"PrefixesAndEmptyKey", {{"ab", JSON(1)}, {"a", JSON(2)}, {"", JSON(3)}, {"abc", JSON(4)}}},
        {"BytesAboveASCIIComeLast", {{"\xc3\xa9", JSON(1)}, {"z", JSON(2)}, {"Z", JSON(3)}}},
        {"LongKeysDifferAfterTheirFirstEightBytes",
         {{sharedPrefix + "b", JSON(1)}, {sharedPrefix, JSON(2)}, {sharedPrefix + "a", JSON(3)}}},
        {"ManyMembersWithRepeatedKeys", many},
        {"NestedValues",
         {{"list", JSON(JSON::Array{JSON(1), JSON("a long text that does not fit inline")})},
          {"object", JSON(JSON::Object{{"y", JSON(true)}, {"x", JSON(nullptr)}})}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JSON::Object map;
        // insert_or_assign lets the last value win, as fromMembers must. emplace would keep the
        // first one and make the expectation wrong for repeated keys.
        for (const auto& [key, value] : c.members) map.insert_or_assign(key, value);
        const JSON expected(map);
        const JSON built = JSON::fromMembers(c.members);
        EXPECT_EQ(built, expected);
        EXPECT_EQ(built.serialized(true), expected.serialized(true));
        std::vector<std::string> keys, expectedKeys;
        // Compares the order of iteration on its own, because equality of two objects does not
        // depend on the order in which their members were given.
        for (const auto& [key, value] : built.object()) keys.push_back(key);
        for (const auto& [key, value] : map) expectedKeys.push_back(key);
        EXPECT_EQ(keys, expectedKeys);
        // Looks up each key directly as well, since operator[] reads a member without going
        // through the map.
        for (const auto& [key, value] : map) EXPECT_EQ(built[key], value) << key;
    }
}

TEST(JSONSerialized, SortedKeysAndIndent) {
    // The input has its keys out of order at both levels, and an empty object and an empty array,
    // which stay on one line even in the indented form.
    const JSON value = JSON::parse(R"({"b":[1,2.5,{}],"a":{"z":null,"y":"q\"\\\n\u0001"},"c":[],"d":true})");
    EXPECT_EQ(value.serialized(), R"({"a":{"y":"q\"\\\n\u0001","z":null},"b":[1,2.5,{}],"c":[],"d":true})");
    EXPECT_EQ(value.serialized(true),
              "{\n"
              "  \"a\": {\n"
              "    \"y\": \"q\\\"\\\\\\n\\u0001\",\n"
              "    \"z\": null\n"
              "  },\n"
              "  \"b\": [\n"
              "    1,\n"
              "    2.5,\n"
              "    {}\n"
              "  ],\n"
              "  \"c\": [],\n"
              "  \"d\": true\n"
              "}");
    EXPECT_EQ(JSON(7).serialized(true), "7");
}

TEST(JSONSerialized, NumbersTextsAndOddValues) {
    // JSON has no spelling for NaN or infinity, so they are written as null. Ill-formed UTF-8 is
    // replaced: the cut-off sequence E2 82 gives one U+FFFD, whereas the encoded surrogate ED A0
    // 80 gives three, one for each byte.
    const struct {
        JSON value;
        std::string expected;
    } cases[] = {
        {JSON(0.1), "0.1"},
        {JSON(1e21), "1e+21"},
        {JSON(9223372036854775808.0), "9223372036854775808"},
        {JSON(-3), "-3"},
        {JSON(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {JSON(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
        {JSON(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
        {JSON(9007199254740993ULL), "9007199254740993"},
        {JSON(std::numeric_limits<double>::quiet_NaN()), "null"},
        {JSON(std::numeric_limits<double>::infinity()), "null"},
        {JSON("caf\xC3\xA9 \xF0\x9F\x98\x80"), "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
        {JSON("a\xFF" "b"), "\"a\xEF\xBF\xBD" "b\""},
        {JSON("\xC3"), "\"\xEF\xBF\xBD\""},
        {JSON("\xE2\x82!"), "\"\xEF\xBF\xBD!\""},  // one U+FFFD for a cut-off sequence
        {JSON("\xED\xA0\x80"), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // an encoded surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.serialized(), c.expected);
        // Asks only that the text can be read. Equality would fail for some rows, since NaN comes
        // back as null and replaced bytes come back as U+FFFD.
        EXPECT_NO_THROW(JSON::parse(c.value.serialized()));
    }
}

// Found by fuzzing: the shortest form of a negative zero, "-0", read back
// as the integer 0, so the sign was lost and the text changed on the next
// round.
TEST(JSONSerialized, ANegativeZeroKeepsItsSignAndStaysADouble) {
    // Negative zero is reached in three ways: from a double, from its text, and from a number so
    // close to zero that it underflows while keeping its sign.
    for (const JSON& value : {JSON(-0.0), JSON::parse("-0.0"), JSON::parse("-1e-400")}) {
        EXPECT_EQ(value.serialized(), "-0.0");
        const JSON back = JSON::parse(value.serialized());
        EXPECT_FALSE(back.isInteger());
        // value_or(0) supplies a zero without a sign, so a missing double fails this check and
        // does not pass by accident.
        EXPECT_TRUE(std::signbit(back.doubleValue().value_or(0)));
        EXPECT_EQ(back.serialized(), "-0.0");
    }
    // Positive zero loses its fraction when written, and "-0" without a fraction is read as the
    // integer 0, which has no sign to keep.
    EXPECT_EQ(JSON::parse("[0.0,-0]").serialized(), "[0,0]");
}

TEST(JSONSerialized, NumbersAreWrittenIndependentOfTheCLocale) {
    // A German locale writes a decimal comma, so C library functions such as strtod and printf
    // would stop at the point or print 1,5. The setting lasts for the scope of this object.
    const ovellin::testing::ScopedLocale locale("de_DE.UTF-8");
    // Skips the test where the system lacks the locale; running on would check the numbers under
    // the ordinary one and show nothing.
    if (!locale.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const JSON value = JSON::parse(R"([1.5,-2.25e-3])");
    EXPECT_EQ(value[0].doubleValue(), 1.5);
    EXPECT_EQ(value.serialized(), "[1.5,-0.00225]");
}

TEST(JSONSerialized, StreamedInPiecesItIsTheSameText) {
    // Enough to fill many of the writer's blocks, with texts that need
    // escapes or replacement characters across the blocks' ends.
    JSON::Array items;
    // The filler grows from 0 to 96 letters and starts over, which shifts the escapes and the bad
    // byte from item to item so that they meet the ends of blocks at many offsets.
    for (int i = 0; i < 20000; ++i) {
        JSON::Object item;
        item.emplace("id", JSON(i));
        item.emplace("title",
                     JSON(std::string(static_cast<std::size_t>(i % 97), 'x') + "\"\n\xFF" + std::to_string(i)));
        item.emplace("deep", JSON(JSON::Array{JSON(JSON::Array{JSON(0.5 * i)}), JSON(nullptr)}));
        items.push_back(JSON(std::move(item)));
    }
    // The list is joined by a lone number, an empty object and a single text of 3 MiB, so very
    // small documents and one oversized string take the same path.
    const JSON cases[] = {JSON(std::move(items)), JSON(7), JSON(JSON::Object{}), JSON(std::string(3 << 20, 'a'))};
    for (const JSON& value : cases) {
        for (const bool pretty : {false, true}) {
            std::string streamed;
            std::size_t pieces = 0, largest = 0;
            // The pieces are appended in the order they arrive and must add up to exactly what
            // serialized() returns. Their number and the largest size are kept for the checks
            // below.
            value.serialize(
                [&](std::string_view piece) {
                    streamed += piece;
                    ++pieces;
                    largest = std::max(largest, piece.size());
                },
                pretty);
            const std::string whole = value.serialized(pretty);
            EXPECT_EQ(streamed, whole) << "pretty " << pretty;
            // A document larger than a block leaves the writer in pieces,
            // none much larger than the largest block (a long text is one).
            if (whole.size() > (2u << 20) && value.kind() != Kind::string) {
                EXPECT_GT(pieces, 2u);
                // The bound is 1 MiB with 4 KiB to spare. It shows that the writer hands over its
                // output as it goes and does not collect the whole document first.
                EXPECT_LE(largest, (1u << 20) + 4096);
            }
        }
    }
}

// MARK: deep and shared values

JSON deepArray(int depth) {
    // Wraps the value in a loop, so building it does not recurse. deepArray(2) is [[[]]], one pair
    // of brackets more than depth.
    JSON value(JSON::Array{});
    for (int i = 0; i < depth; ++i) value = JSON(JSON::Array{std::move(value)});
    return value;
}

TEST(JSONDeepValues, BuiltValuesOfAnyDepthAreWrittenComparedAndFreed) {
    const int depth = 200000;  // far beyond what recursion on a thread's stack survives
    // Two separate chains, so the comparison has to walk all levels and cannot stop at shared
    // storage. A step that recursed for each level would overflow the stack and end the process,
    // not merely fail a check.
    JSON a = deepArray(depth);
    const JSON b = deepArray(depth);
    EXPECT_EQ(a, b);
    const std::string text = a.serialized();
    // Depth + 1 levels with two brackets each. The text is not parsed again because its nesting is
    // far beyond JSON::maxDepth.
    EXPECT_EQ(text.size(), 2u * (depth + 1));
    a = JSON();  // frees the whole chain
    EXPECT_TRUE(a.isNull());
}

TEST(JSONSharedValues, CopiesAndSubvaluesOutliveTheirParent) {
    JSON doc = JSON::parse(R"({"list":[{"name":"a long name well beyond the inline size"}],"k":{"x":1}})");
    const JSON list = doc["list"];
    JSON k = doc["k"];
    // Replacing the document drops its own hold on the data; the list and k must keep alive what
    // they refer to.
    doc = JSON();
    EXPECT_EQ(list[0]["name"].stringValue(), "a long name well beyond the inline size");
    k = k["x"];  // assigning a part of itself
    EXPECT_EQ(k.intValue(), 1);
}

TEST(JSONSharedValues, ObjectMapIsBuiltOnceAcrossThreads) {
    const JSON doc = JSON::parse(R"({"b":1,"a":2,"c":{"d":3}})");
    // Plain pointers are enough because doc lives to the end of the test and is const. Each thread
    // writes its own slot, and the slots are read after the join.
    std::vector<const JSON::Object*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &doc.object(); });
    for (auto& thread : threads) thread.join();
    // All threads must get the same address. If two of them build a map at the same time, only one
    // may be published and the other thread has to return that one too.
    for (const auto* map : seen) EXPECT_EQ(map, seen.front());
    ASSERT_EQ(seen.front()->size(), 3u);
    // The text starts with b, so this shows that the map is in key order.
    EXPECT_EQ(seen.front()->begin()->first, "a");
    EXPECT_EQ(seen.front()->at("c")["d"].intValue(), 3);
}

// MARK: ISODate

TEST(ISODateParse, Cases) {
    // The same instant serves several rows: 22:09:31 at +02:00 and 14:39:31 at -0530 are both
    // 20:09:31 UTC.
    const Date base = utc(2011, 4, 10, 20, 9, 31);
    const struct {
        const char* text;
        // nullopt marks a text that must be refused. A zone and seconds are required, and days
        // must exist, so 29 February passes for 2024 and fails for 2023. A fraction has one to
        // nine digits, and those past the sixth are cut off: .123456789 gives 123456 microseconds.
        std::optional<Date> expected;
    } cases[] = {
        {"2011-04-10T20:09:31Z", base},
        {"2011-04-10T20:09:31.123Z", base + milliseconds{123}},
        {"2011-04-10T20:09:31.5Z", base + milliseconds{500}},
        {"2011-04-10T20:09:31.123456789Z", base + microseconds{123456}},
        {"2011-04-10T22:09:31+02:00", base},
        {"2011-04-10T14:39:31-0530", base},
        {"2024-02-29T00:00:00Z", utc(2024, 2, 29)},
        {"1969-12-31T23:59:59Z", utc(1969, 12, 31, 23, 59, 59)},
        {"2011-04-10", std::nullopt},
        {"2011-04-10T20:09:31", std::nullopt},
        {"2011-04-10T20:09Z", std::nullopt},
        {"2011-04-10 20:09:31Z", std::nullopt},
        {"2011-04-10T20:09:31.Z", std::nullopt},
        {"2011-04-10T20:09:31.1234567891Z", std::nullopt},
        {"2011-04-10T20:09:31Zjunk", std::nullopt},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2011-13-10T20:09:31Z", std::nullopt},
        {"2011-04-10T24:00:00Z", std::nullopt},
        {"2011-04-10T20:60:00Z", std::nullopt},
        {"2011-04-10T20:09:31+25:00", std::nullopt},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ISODate::parse(c.text), c.expected) << c.text;
}

TEST(ISODateParse, StoredFormIsUTCWholeSecondsWithZOnly) {
    const Date base = utc(2011, 4, 10, 20, 9, 31);
    const struct {
        const char* text;
        std::optional<Date> expected;
    } cases[] = {
        {"2011-04-10T20:09:31Z", base},
        {"2011-04-10T20:09:31.123Z", std::nullopt},
        {"2011-04-10T20:09:31.000Z", std::nullopt},
        {"2011-04-10T22:09:31+02:00", std::nullopt},
        {"2011-04-10T20:09:31+00:00", std::nullopt},
        {"2011-04-10T20:09:31-0000", std::nullopt},
        {"2011-04-10T20:09:31", std::nullopt},
        {"2011-04-10T20:09:31z", std::nullopt},
        {"2011-04-10", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ISODate::parseUTCWholeSeconds(c.text), c.expected) << c.text;
}

TEST(ISODateFormat, StringDropsTheFractionAndDayIsUTC) {
    // The time zone is set away from UTC so that any use of local time shows. Midnight UTC on 2
    // May is still 17:00 on 1 May in Los Angeles, which would turn the second day() result into
    // 2024-05-01.
    const ovellin::testing::ScopedTimeZone zone("America/Los_Angeles");
    EXPECT_EQ(ISODate::string(utc(2024, 5, 1, 12, 34, 56) + milliseconds{999}), "2024-05-01T12:34:56Z");
    // Before 1970 the count of seconds is negative: this instant is half a second before the
    // epoch. Cutting toward zero would give 1970-01-01T00:00:00Z, so the fraction has to be
    // dropped by rounding down.
    EXPECT_EQ(ISODate::string(utc(1969, 12, 31, 23, 59, 59) + milliseconds{500}), "1969-12-31T23:59:59Z");
    EXPECT_EQ(ISODate::day(utc(2024, 5, 1, 23, 59, 59)), "2024-05-01");
    EXPECT_EQ(ISODate::day(utc(2024, 5, 2)), "2024-05-02");
    EXPECT_EQ(ISODate::parse(ISODate::string(utc(2030, 1, 2, 3, 4, 5))), utc(2030, 1, 2, 3, 4, 5));
}

}  // namespace json_tests
}  // namespace ovellin
