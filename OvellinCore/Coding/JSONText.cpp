#include "OvellinCore/Coding/JSONText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "OvellinCore/Coding/JSON.h"

namespace ovellin::JSONText {

namespace {

// Reads text as JSON once more, a byte at a time, to say where and why it is
// not JSON. The error texts, and the way lines, columns and the "last read"
// excerpt are counted, are the ones JSON::parse has always reported (those of
// the general-purpose JSON library it was first built on), so that logs and
// messages read the same whichever reader found the fault.
class Explainer {
public:
    // Keeps a view, not a copy, so the bytes must outlive the Explainer.
    explicit Explainer(std::string_view bytes) : bytes_(bytes) {}

    // Returns an empty string when no fault is found. The reading position is not reset, so one
    // Explainer serves for one call.
    std::string explain() {
        // True for an array, false for an object. An explicit stack, so deep nesting costs no
        // recursion.
        std::vector<bool> inArray;  // one entry per open container
        token_ = scan();
        for (;;) {
            // Here token_ is already the first token of a value, and each way back to the top of
            // this loop must keep that true. In this switch, `continue` moves on to a nested
            // value, while `break` means a value is complete and its surroundings come next.
            switch (token_) {
            case Token::beginObject:
                // Tested before the new container is pushed: with maxDepth containers open, one
                // more is refused even if it would turn out empty.
                if (inArray.size() >= static_cast<std::size_t>(JSON::maxDepth)) return tooDeep();
                token_ = scan();
                // An empty object was not pushed, so it counts as a finished value of whatever
                // encloses it; popping for it would close the wrong container.
                if (token_ == Token::endObject) break;
                if (token_ != Token::string) return syntaxError(Token::string, "object key");
                token_ = scan();
                if (token_ != Token::nameSeparator) return syntaxError(Token::nameSeparator, "object separator");
                inArray.push_back(false);
                token_ = scan();
                continue;
            case Token::beginArray:
                if (inArray.size() >= static_cast<std::size_t>(JSON::maxDepth)) return tooDeep();
                token_ = scan();
                if (token_ == Token::endArray) break;
                inArray.push_back(true);
                // No scan here: looking for ']' has already fetched the first element's token.
                continue;
            case Token::real:
                // 1e400 becomes infinity and stops here; 1e-400 becomes zero and passes.
                if (!std::isfinite(real_)) return "[json.exception.out_of_range.406] number overflow parsing '" + excerpt() + "'";
                break;
            case Token::literalTrue:
            case Token::literalFalse:
            case Token::literalNull:
            case Token::string:
            case Token::unsignedInteger:
            case Token::signedInteger:
                break;
            case Token::parseError:
                // Passing uninitialized as the expected token leaves out the "; expected" part, so
                // the message ends with the scanner's own fault and the excerpt.
                return syntaxError(Token::uninitialized, "value");
            default:
                // A token that cannot begin a value, such as the ']' after the comma in "[1,]", or
                // the end of an empty text.
                return syntaxError(Token::literalOrValue, "value");
            }
            // After a value: a separator, the end of its container, or the end.
            for (;;) {
                // Must come before inArray.back() below, which needs a non-empty stack. Once the
                // outermost value is done, just whitespace may follow: "1 2" gives "unexpected
                // number literal; expected end of input".
                if (inArray.empty()) {
                    token_ = scan();
                    if (token_ != Token::endOfInput) return syntaxError(Token::endOfInput, "value");
                    return {};  // valid after all
                }
                token_ = scan();
                if (inArray.back()) {
                    if (token_ == Token::valueSeparator) {
                        // Fetches the next element's token before leaving this loop, as the outer
                        // loop expects.
                        token_ = scan();
                        break;
                    }
                    if (token_ != Token::endArray) return syntaxError(Token::endArray, "array");
                    // The closed array is itself a finished value, so the loop goes round again
                    // for its parent: in "[[1]]" the first ']' pops the inner entry and the second
                    // the outer one.
                    inArray.pop_back();
                    continue;
                }
                if (token_ == Token::valueSeparator) {
                    token_ = scan();
                    // After a comma a key is required, so the '}' in {"a":1,} is reported as
                    // unexpected.
                    if (token_ != Token::string) return syntaxError(Token::string, "object key");
                    token_ = scan();
                    if (token_ != Token::nameSeparator) return syntaxError(Token::nameSeparator, "object separator");
                    token_ = scan();
                    break;
                }
                if (token_ != Token::endObject) return syntaxError(Token::endObject, "object");
                inArray.pop_back();
            }
        }
    }

private:
    // What scan() returns, plus two values it does not: uninitialized, which stands for "nothing
    // in particular expected", and literalOrValue, which serves as an expectation in messages.
    enum class Token {
        uninitialized,
        literalTrue,
        literalFalse,
        literalNull,
        string,
        unsignedInteger,
        signedInteger,
        real,
        beginArray,
        beginObject,
        endArray,
        endObject,
        nameSeparator,
        valueSeparator,
        parseError,
        endOfInput,
        literalOrValue,
    };
    // Bytes are held as 0 to 255, so -1 cannot be mistaken for one, not even for 0xFF.
    static constexpr int endOfText = -1;

    static const char* name(Token token) {
        switch (token) {
        case Token::uninitialized: return "<uninitialized>";
        case Token::literalTrue: return "true literal";
        case Token::literalFalse: return "false literal";
        case Token::literalNull: return "null literal";
        case Token::string: return "string literal";
        case Token::unsignedInteger:
        case Token::signedInteger:
        case Token::real: return "number literal";
        case Token::beginArray: return "'['";
        case Token::beginObject: return "'{'";
        case Token::endArray: return "']'";
        case Token::endObject: return "'}'";
        case Token::nameSeparator: return "':'";
        case Token::valueSeparator: return "','";
        case Token::parseError: return "<parse error>";
        case Token::endOfInput: return "end of input";
        case Token::literalOrValue: return "'[', '{', or a literal";
        }
        return "unknown token";
    }

    // Unlike the other messages, this one carries no position.
    static std::string tooDeep() {
        return "The data is not valid JSON: nested deeper than " + std::to_string(JSON::maxDepth) + " levels.";
    }

    std::string syntaxError(Token expected, const char* context) const {
        std::string message = "[json.exception.parse_error.101] parse error at line " + std::to_string(lines_ + 1) +
                              ", column " + std::to_string(column_) + ": syntax error while parsing " + context + " - ";
        if (token_ == Token::parseError) {
            message += fault_;
            message += "; last read: '" + excerpt() + "'";
        } else {
            message += "unexpected ";
            message += name(token_);
        }
        if (expected != Token::uninitialized) {
            message += "; expected ";
            message += name(expected);
        }
        return message;
    }

    // The bytes read since the current token began, control characters shown
    // as <U+00XX>.
    std::string excerpt() const {
        std::string text;
        for (const char c : read_) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte <= 0x1F) {
                // Eight characters and the terminating NUL: a line feed is shown as <U+000A>.
                char shown[9];
                std::snprintf(shown, sizeof shown, "<U+%.4X>", byte);
                text += shown;
            } else {
                text += c;
            }
        }
        return text;
    }

    // MARK: reading bytes

    int get() {
        // Reading the end counts as a column too, so for "[1" the end of input is reported at
        // column 3. Columns count bytes, not characters, and a byte order mark takes up three.
        ++total_;
        ++column_;
        if (unread_) {
            unread_ = false;
        } else {
            current_ = next_ < bytes_.size() ? static_cast<unsigned char>(bytes_[next_++]) : endOfText;
        }
        if (current_ != endOfText) read_.push_back(static_cast<char>(current_));
        // The newline already belongs to the next line, at column 0, so that line's first byte
        // gets column 1.
        if (current_ == '\n') {
            ++lines_;
            column_ = 0;
        }
        return current_;
    }

    // Puts back the byte in hand; current_ keeps it and the next get() hands it out again. There
    // is room for one byte, so two calls in a row without a get() between them would not go back
    // two.
    void unget() {
        unread_ = true;
        --total_;
        if (column_ == 0) {
            // The earlier line's length is not kept, so column_ stays 0. Reading the newline again
            // sets both counters as before.
            if (lines_ > 0) --lines_;
        } else {
            --column_;
        }
        // Mirrors get(), which adds nothing to the excerpt at the end of the text.
        if (current_ != endOfText) read_.pop_back();
    }

    // A new token's excerpt starts with the byte in hand.
    void startToken() {
        // Strings and numbers call this, other tokens do not. A bad literal's excerpt therefore
        // reaches back to the last string or number, or to the start of the text: for "[1, tru]"
        // it is "1, tru]".
        read_.clear();
        read_.push_back(static_cast<char>(current_));
    }

    // Keeps the pointer without copying, so the text must have static storage, as the literals and
    // the table below do.
    Token fail(const char* fault) {
        fault_ = fault;
        return Token::parseError;
    }

    // MARK: tokens

    Token scan() {
        // True for the first scan alone: the unget() below returns total_ to 0, but the loop after
        // it reads at least one byte. A byte order mark further on is thus an invalid literal.
        if (total_ == 0) {
            // A byte order mark may open the text.
            if (get() == 0xEF) {
                if (!(get() == 0xBB && get() == 0xBF)) return fail("invalid BOM; must be 0xEF 0xBB 0xBF if given");
            } else {
                unget();
            }
        }
        do {
            get();
        } while (current_ == ' ' || current_ == '\t' || current_ == '\n' || current_ == '\r');
        switch (current_) {
        case '[': return Token::beginArray;
        case ']': return Token::endArray;
        case '{': return Token::beginObject;
        case '}': return Token::endObject;
        case ':': return Token::nameSeparator;
        case ',': return Token::valueSeparator;
        case 't': return literal("true", Token::literalTrue);
        case 'f': return literal("false", Token::literalFalse);
        case 'n': return literal("null", Token::literalNull);
        case '"': return string();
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
        case '9': return number();
        case '\0':  // a NUL byte ends the text like its end
        case endOfText: return Token::endOfInput;
        default: return fail("invalid literal");
        }
    }

    Token literal(std::string_view text, Token token) {
        // Starts at 1 because scan() has matched the first letter. Stopping at the first mismatch
        // leaves the wrong byte as the last one in the excerpt.
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (get() != static_cast<unsigned char>(text[i])) return fail("invalid literal");
        }
        return token;
    }

    // Four hexadecimal digits after \u; -1 when one is not.
    int codeUnit() {
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int c = get();
            int digit;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else {
                return -1;
            }
            // Four digits give at most 0xFFFF, so a valid result cannot be confused with -1.
            value = value * 16 + digit;
        }
        return value;
    }

    // The continuation bytes of a UTF-8 sequence, each within its range.
    bool continuation(std::initializer_list<std::pair<int, int>> ranges) {
        for (const auto& [low, high] : ranges) {
            const int c = get();
            // The end of the text, -1, lies below each range, so a sequence cut short fails here
            // as well.
            if (c < low || c > high) return false;
        }
        return true;
    }

    // Entered with the opening quotation mark in hand. The contents are checked but not decoded or
    // stored; on a fault, reading stops at the byte that caused it.
    Token string() {
        startToken();
        for (;;) {
            const int c = get();
            // Must precede the control character test: -1 is also below 0x20 and would index the
            // table of faults out of bounds.
            if (c == endOfText) return fail("invalid string: missing closing quote");
            if (c == '"') return Token::string;
            if (c == '\\') {
                switch (get()) {
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't': continue;
                case 'u': {
                    const int first = codeUnit();
                    if (first < 0) return fail("invalid string: '\\u' must be followed by 4 hex digits");
                    if (first >= 0xD800 && first <= 0xDBFF) {
                        if (!(get() == '\\' && get() == 'u')) {
                            return fail("invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
                        }
                        const int second = codeUnit();
                        if (second < 0) return fail("invalid string: '\\u' must be followed by 4 hex digits");
                        if (second < 0xDC00 || second > 0xDFFF) {
                            return fail("invalid string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF");
                        }
                    } else if (first >= 0xDC00 && first <= 0xDFFF) {
                        return fail("invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF");
                    }
                    continue;
                }
                default: return fail("invalid string: forbidden character after backslash");
                }
            }
            if (c < 0x20) return fail(controlCharacterFault(c));
            if (c < 0x80) continue;
            // The first continuation byte has a narrower range after four leads: E0 and F0 exclude
            // overlong forms, ED excludes the surrogates, and F4 excludes values above U+10FFFF.
            // 80 to C1 and F5 to FF cannot lead a sequence.
            bool wellFormed;
            if (c >= 0xC2 && c <= 0xDF) {
                wellFormed = continuation({{0x80, 0xBF}});
            } else if (c == 0xE0) {
                wellFormed = continuation({{0xA0, 0xBF}, {0x80, 0xBF}});
            } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
                wellFormed = continuation({{0x80, 0xBF}, {0x80, 0xBF}});
            } else if (c == 0xED) {
                wellFormed = continuation({{0x80, 0x9F}, {0x80, 0xBF}});
            } else if (c == 0xF0) {
                wellFormed = continuation({{0x90, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}});
            } else if (c >= 0xF1 && c <= 0xF3) {
                wellFormed = continuation({{0x80, 0xBF}, {0x80, 0xBF}, {0x80, 0xBF}});
            } else if (c == 0xF4) {
                wellFormed = continuation({{0x80, 0x8F}, {0x80, 0xBF}, {0x80, 0xBF}});
            } else {
                wellFormed = false;
            }
            if (!wellFormed) return fail("invalid string: ill-formed UTF-8 byte");
        }
    }

    // Indexed by the byte itself, so c must be from 0 to 0x1F and the entries must stay in code
    // order.
    static const char* controlCharacterFault(int c) {
        static const char* const faults[] = {
            "invalid string: control character U+0000 (NUL) must be escaped to \\u0000",
            "invalid string: control character U+0001 (SOH) must be escaped to \\u0001",
            "invalid string: control character U+0002 (STX) must be escaped to \\u0002",
            "invalid string: control character U+0003 (ETX) must be escaped to \\u0003",
            "invalid string: control character U+0004 (EOT) must be escaped to \\u0004",
            "invalid string: control character U+0005 (ENQ) must be escaped to \\u0005",
            "invalid string: control character U+0006 (ACK) must be escaped to \\u0006",
            "invalid string: control character U+0007 (BEL) must be escaped to \\u0007",
            "invalid string: control character U+0008 (BS) must be escaped to \\u0008 or \\b",
            "invalid string: control character U+0009 (HT) must be escaped to \\u0009 or \\t",
            "invalid string: control character U+000A (LF) must be escaped to \\u000A or \\n",
            "invalid string: control character U+000B (VT) must be escaped to \\u000B",
            "invalid string: control character U+000C (FF) must be escaped to \\u000C or \\f",
            "invalid string: control character U+000D (CR) must be escaped to \\u000D or \\r",
            "invalid string: control character U+000E (SO) must be escaped to \\u000E",
            "invalid string: control character U+000F (SI) must be escaped to \\u000F",
            "invalid string: control character U+0010 (DLE) must be escaped to \\u0010",
            "invalid string: control character U+0011 (DC1) must be escaped to \\u0011",
            "invalid string: control character U+0012 (DC2) must be escaped to \\u0012",
            "invalid string: control character U+0013 (DC3) must be escaped to \\u0013",
            "invalid string: control character U+0014 (DC4) must be escaped to \\u0014",
            "invalid string: control character U+0015 (NAK) must be escaped to \\u0015",
            "invalid string: control character U+0016 (SYN) must be escaped to \\u0016",
            "invalid string: control character U+0017 (ETB) must be escaped to \\u0017",
            "invalid string: control character U+0018 (CAN) must be escaped to \\u0018",
            "invalid string: control character U+0019 (EM) must be escaped to \\u0019",
            "invalid string: control character U+001A (SUB) must be escaped to \\u001A",
            "invalid string: control character U+001B (ESC) must be escaped to \\u001B",
            "invalid string: control character U+001C (FS) must be escaped to \\u001C",
            "invalid string: control character U+001D (GS) must be escaped to \\u001D",
            "invalid string: control character U+001E (RS) must be escaped to \\u001E",
            "invalid string: control character U+001F (US) must be escaped to \\u001F",
        };
        return faults[c];
    }

    // A number by the grammar of RFC 8259; the byte after it is put back.
    Token number() {
        startToken();
        // Collects the number without the byte after it, so that from_chars gets the number alone.
        std::string text(1, static_cast<char>(current_));
        bool negative = current_ == '-';
        bool whole = true;
        auto digits = [&] {
            while (get() >= '0' && current_ <= '9') text += static_cast<char>(current_);
        };
        if (negative) {
            const int c = get();
            if (c < '0' || c > '9') return fail("invalid number; expected digit after '-'");
            text += static_cast<char>(c);
        }
        // A leading zero stands alone. In "01" the number ends after the 0, and the 1 becomes a
        // second, unexpected number.
        if (current_ == '0') {
            get();
        } else {
            digits();
        }
        if (current_ == '.') {
            text += '.';
            whole = false;
            const int c = get();
            if (c < '0' || c > '9') return fail("invalid number; expected digit after '.'");
            text += static_cast<char>(c);
            digits();
        }
        if (current_ == 'e' || current_ == 'E') {
            text += static_cast<char>(current_);
            whole = false;
            int c = get();
            if (c == '+' || c == '-') {
                text += static_cast<char>(c);
                c = get();
                if (c < '0' || c > '9') return fail("invalid number; expected digit after exponent sign");
            } else if (c < '0' || c > '9') {
                return fail("invalid number; expected '+', '-', or digit after exponent");
            }
            text += static_cast<char>(c);
            digits();
        }
        // Each path to here has read one byte past the number, perhaps the ',' or ']' that
        // explain() needs next. The failures above return without this, which keeps the offending
        // byte in the excerpt and the column.
        unget();
        const char* first = text.data();
        const char* last = first + text.size();
        // The parsed integer is dropped; what counts is whether it fits. 18446744073709551615 is
        // still an unsigned integer, while one more falls through and is read as a double.
        if (whole) {
            if (negative) {
                std::int64_t value;
                if (std::from_chars(first, last, value).ec == std::errc()) return Token::signedInteger;
            } else {
                std::uint64_t value;
                if (std::from_chars(first, last, value).ec == std::errc()) return Token::unsignedInteger;
            }
        }
        real_ = toDouble(first, last);
        return Token::real;
    }

    std::string_view bytes_;
    // Index of the next byte to fetch, one past current_ while bytes remain.
    std::size_t next_ = 0;
    int current_ = endOfText;
    bool unread_ = false;
    // Bytes taken, less those put back; used to recognise the first scan.
    std::size_t total_ = 0;
    // Newlines read so far, so the line shown is one more.
    std::size_t lines_ = 0;
    std::size_t column_ = 0;
    std::string read_;
    const char* fault_ = "";
    // Set when scan() returns Token::real; after other tokens it holds an older value.
    double real_ = 0;
    Token token_ = Token::uninitialized;
};

}  // namespace

double toDouble(const char* first, const char* last) noexcept {
    double value = 0;
    // Out of range leaves value untouched, so the result alone cannot tell an overflow from an
    // underflow.
    if (std::from_chars(first, last, value).ec != std::errc::result_out_of_range) return value;
    // Out of range: too large, or too close to zero. Which one follows from
    // the power of ten of the first significant digit plus the exponent.
    const bool negative = *first == '-';
    const char* p = negative ? first + 1 : first;
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const char* integer = p;
    while (p != last && isDigit(*p)) ++p;
    const char* integerEnd = p;
    const char* fraction = p;
    const char* fractionEnd = p;
    if (p != last && *p == '.') {
        fraction = ++p;
        while (p != last && isDigit(*p)) ++p;
        fractionEnd = p;
    }
    long long exponent = 0;
    if (p != last && (*p == 'e' || *p == 'E')) {
        ++p;
        const bool negativeExponent = p != last && *p == '-';
        if (p != last && (*p == '+' || *p == '-')) ++p;
        // The cap keeps a long run of exponent digits from overflowing: 2^40 times ten plus nine
        // still fits easily, and 2^40 is far beyond the range of a double.
        for (; p != last && isDigit(*p); ++p) exponent = std::min(exponent * 10 + (*p - '0'), 1LL << 40);
        if (negativeExponent) exponent = -exponent;
    }
    long long place;
    const char* significant = std::find_if(integer, integerEnd, [](char c) { return c != '0'; });
    // The power of ten of the first non-zero digit: in "12345" it is 4, from five digits less one.
    // In "0.00123" two zeros precede the 1 in the fraction, which gives -3.
    if (significant != integerEnd) {
        place = integerEnd - significant - 1;
    } else {
        significant = std::find_if(fraction, fractionEnd, [](char c) { return c != '0'; });
        place = -(significant - fraction) - 1;
    }
    // The sign is enough, since values that do not fit lie far to either side of 1. "0.001e400"
    // gives -3 + 400 = 397, so infinity; "123e-400" gives 2 - 400 = -398, so zero.
    const double magnitude = place + exponent >= 0 ? HUGE_VAL : 0.0;
    return negative ? -magnitude : magnitude;
}

std::string describeInvalid(std::string_view bytes) {
    std::string text = Explainer(bytes).explain();
    // The Explainer can find no fault, for instance when a NUL byte after a complete value ends
    // the text for it; the caller still gets a sentence.
    return text.empty() ? std::string("The data is not valid JSON.") : text;
}

}  // namespace ovellin::JSONText
