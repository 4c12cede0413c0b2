#include "Platform/Foundation/L10n.h"

#include <type_traits>

#include "Platform/Foundation/Number.h"

namespace ovellin::L10n {

std::string text(std::string_view key, std::string_view /*comment*/) { return std::string(key); }

std::string format(std::string_view key, std::string_view comment, std::initializer_list<Argument> arguments) {
    const std::string pattern = text(key, comment);
    std::string out;
    out.reserve(pattern.size());
    auto next = arguments.begin();
    auto append = [&](bool wantsInteger) {
        if (next == arguments.end()) return;
        const Argument& argument = *next++;
        if (const auto* number = std::get_if<long long>(&argument)) {
            out += Number::integer(*number);
        } else {
            out += std::get<std::string>(argument);
        }
        (void)wantsInteger;
    };
    for (std::size_t i = 0; i < pattern.size();) {
        std::string_view rest = std::string_view(pattern).substr(i);
        if (rest.starts_with("%%")) {
            out += '%';
            i += 2;
        } else if (rest.starts_with("%lld")) {
            append(true);
            i += 4;
        } else if (rest.starts_with("%@")) {
            append(false);
            i += 2;
        } else {
            out += pattern[i];
            ++i;
        }
    }
    return out;
}

}  // namespace ovellin::L10n
