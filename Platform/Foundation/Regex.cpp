#include "Platform/Foundation/Regex.h"

#include <re2/re2.h>

namespace ovellin {

namespace {

re2::StringPiece piece(std::string_view text) { return re2::StringPiece(text.data(), text.size()); }

}  // namespace

std::optional<Regex> Regex::compile(std::string_view pattern, bool caseInsensitive) {
    std::string error;
    return compile(pattern, caseInsensitive, error);
}

std::optional<Regex> Regex::compile(std::string_view pattern, bool caseInsensitive, std::string& error) {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingUTF8);
    options.set_log_errors(false);
    options.set_case_sensitive(!caseInsensitive);
    auto re = std::make_shared<const RE2>(piece(pattern), options);
    if (!re->ok()) {
        error = re->error();
        return std::nullopt;
    }
    return Regex(std::move(re));
}

bool Regex::search(std::string_view text) const { return RE2::PartialMatch(piece(text), *re_); }

bool Regex::fullMatch(std::string_view text) const { return RE2::FullMatch(piece(text), *re_); }

std::optional<std::string> Regex::firstMatch(std::string_view text) const {
    re2::StringPiece match;
    if (!re_->Match(piece(text), 0, text.size(), RE2::UNANCHORED, &match, 1)) return std::nullopt;
    return std::string(match.data(), match.size());
}

std::optional<std::vector<std::string>> Regex::firstMatchGroups(std::string_view text) const {
    const int groups = re_->NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> matches(static_cast<std::size_t>(groups));
    if (!re_->Match(piece(text), 0, text.size(), RE2::UNANCHORED, matches.data(), groups)) return std::nullopt;
    std::vector<std::string> out;
    out.reserve(matches.size());
    for (const auto& m : matches) out.emplace_back(m.data() ? std::string(m.data(), m.size()) : std::string());
    return out;
}

const std::string& Regex::pattern() const { return re_->pattern(); }

std::string Regex::escape(std::string_view text) { return RE2::QuoteMeta(piece(text)); }

}  // namespace ovellin
