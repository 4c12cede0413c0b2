#include "Platform/Foundation/L10n.h"

#include <charconv>
#include <variant>

namespace ovellin::L10n {

std::string text(std::string_view key, std::string_view /*comment*/) { return std::string(key); }

namespace {

std::string filled(const std::string& pattern, std::initializer_list<Argument> arguments) {
    std::size_t room = pattern.size();
    for (const Argument& argument : arguments) {
        const auto* string = std::get_if<std::string>(&argument);
        room += string ? string->size() : 20;
    }
    std::string out;
    out.reserve(room);
    auto next = arguments.begin();
    auto append = [&] {
        if (next == arguments.end()) return;
        const Argument& argument = *next++;
        if (const auto* number = std::get_if<long long>(&argument)) {
            char digits[24];
            const auto written = std::to_chars(digits, digits + sizeof digits, *number);
            out.append(digits, written.ptr);
        } else {
            out += std::get<std::string>(argument);
        }
    };
    // The text between placeholders is copied a run at a time.
    const std::string_view rest(pattern);
    std::size_t i = 0;
    while (i < rest.size()) {
        const std::size_t percent = rest.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(rest.substr(i));
            break;
        }
        out.append(rest.substr(i, percent - i));
        const std::string_view placeholder = rest.substr(percent);
        if (placeholder.starts_with("%%")) {
            out += '%';
            i = percent + 2;
        } else if (placeholder.starts_with("%lld")) {
            append();
            i = percent + 4;
        } else if (placeholder.starts_with("%@")) {
            append();
            i = percent + 2;
        } else {
            out += '%';
            i = percent + 1;
        }
    }
    return out;
}

}  // namespace

std::string format(std::string_view key, std::string_view comment, std::initializer_list<Argument> arguments) {
    return filled(text(key, comment), arguments);
}

std::string plural(long long count, std::string_view one, std::string_view other, std::string_view comment,
                   std::initializer_list<Argument> arguments) {
    // English has one plural rule: exactly one takes the singular form;
    // zero, negative counts and every other count take the plural.
    return filled(text(count == 1 ? one : other, comment), arguments);
}

}  // namespace ovellin::L10n
