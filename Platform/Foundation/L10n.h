// Localized texts. The English text is the key and, today, the result, so
// translations can be added later without touching callers.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace ovellin::L10n {

std::string text(std::string_view key, std::string_view comment = {});

// One argument of a formatted text: an integer for %lld, a text for %@.
using Argument = std::variant<long long, std::string>;

// Looks up `key`, then fills each %lld and %@ in order with the arguments
// ("%%" writes "%"). A missing argument leaves the placeholder empty.
std::string format(std::string_view key, std::string_view comment,
                   std::initializer_list<Argument> arguments);

// A text that names a count, with its two English forms the way a string
// catalogue keeps plural variants: `other` is the key and the form for
// every count but one, `one` the key's variant for a count of exactly one
// ("%lld open PR" beside "%lld open PRs"). The form that `count` takes is
// filled like format(); `count` itself is passed among the arguments where
// the text shows it.
std::string plural(long long count, std::string_view one, std::string_view other, std::string_view comment,
                   std::initializer_list<Argument> arguments);

}  // namespace ovellin::L10n
