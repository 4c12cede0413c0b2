#include "OvellinCore/Coding/JSON.h"

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "OvellinCore/Coding/JSONStorage.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {

namespace {

// Integers digit for digit; doubles in the shortest form that reads back the
// same, non-finite ones as null.
void writeNumber(std::string& out, const JSON& number) {
    char buffer[32];
    char* end = buffer;
    switch (JSONAccess::form(number)) {
    case JSONAccess::Form::signedInteger:
        end = std::to_chars(buffer, buffer + sizeof buffer, JSONAccess::signedInteger(number)).ptr;
        break;
    case JSONAccess::Form::unsignedInteger:
        end = std::to_chars(buffer, buffer + sizeof buffer, JSONAccess::unsignedInteger(number)).ptr;
        break;
    case JSONAccess::Form::real: {
        const double value = JSONAccess::real(number);
        if (!std::isfinite(value)) {
            out += "null";
            return;
        }
        end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        break;
    }
    }
    out.append(buffer, end);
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
        case Kind::number: writeNumber(out, value); break;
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
            writeString(out, member.name());
            out += pretty ? ": " : ":";
            begin(member.value);  // may grow the stack: `frame` is not used after this
        }
    }
    return out;
}

}  // namespace ovellin
