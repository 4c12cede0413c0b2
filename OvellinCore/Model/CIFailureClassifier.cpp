/*
 * Finds why a check failed from three sources in a fixed order: the conclusion, then the log, then
 * the step and check names. The `classify` function stops at the first source that gives a reason,
 * except that a name may overrule a log that matched nothing more specific than a build phrase.
 * Log and names are each matched against an ordered keyword table in which the earlier row wins,
 * so moving a row changes results. Matching runs on lower-cased text, while the detail taken from
 * a log keeps its own letter case.
 */
#include "OvellinCore/Model/CIFailureClassifier.h"

#include <algorithm>
#include <utility>

#include "Platform/Foundation/Unicode.h"

namespace ovellin {

namespace {

using R = CIFailureReason;

constexpr std::string_view errorMarker = "##[error]";
constexpr std::size_t detailLimit = 120;   // longer texts are cut
// With the ellipsis a cut text has 118 characters: 121 characters become 118, while 120 stay
// whole.
constexpr std::size_t detailKeep = 117;    // characters kept before the ellipsis
constexpr std::size_t snippetLimit = 199;  // longest log that may serve as the detail

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != std::string_view::npos;
}

// Copies the stretches between the matches, so "a##[error]b" becomes "ab". The needle must not be
// empty, or the search position would never advance.
std::string removingAll(std::string_view text, std::string_view needle) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, start)) {
        out.append(text.substr(start, at - start));
        start = at + needle.size();
    }
    out.append(text.substr(start));
    return out;
}

std::string trimmingSpacesAndTabs(std::string_view text) {
    // Text of nothing but spaces and tabs gives an empty string. Past this check a last kept
    // character must exist, so `last` needs no test of its own.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Removes every error marker, trims, and cuts a text of more than 120
// characters (never bytes) to 117 characters and an ellipsis.
std::string cleanedDetail(std::string_view text) {
    // Markers go before the trim, because removing one can expose a space: "##[error] Build
    // failed" ends up as "Build failed".
    std::string cleaned = trimmingSpacesAndTabs(removingAll(text, errorMarker));
    if (Unicode::characterCount(cleaned) > detailLimit) {
        return Unicode::prefixCharacters(cleaned, detailKeep) + "\u2026";
    }
    return cleaned;
}

// The `n`-th character (1-based) of `line`, as its own UTF-8 text.
std::string characterAt(std::string_view line, std::size_t n) {
    // The character is what the longer prefix has beyond the shorter one, which keeps a multi-byte
    // character whole. `n` must be at least 1, since `n - 1` is unsigned and would wrap at zero.
    const std::string before = Unicode::prefixCharacters(line, n - 1);
    const std::string through = Unicode::prefixCharacters(line, n);
    return through.substr(before.size());
}

// A line that starts like "2024-05-01T12:00:00.1234567Z message" loses
// everything up to and including its first space.
std::string strippingTimestamp(const std::string& line) {
    if (line.size() < 30) return line;  // fewer bytes means fewer characters
    // Cut the first eleven characters once: each cut reads the whole line.
    const std::string head = Unicode::prefixCharacters(line, 11);
    // In "2024-05-01T12:00:00.1234567Z message" the 5th character is "-" and the 11th is "T". That
    // stamp takes 28 characters, so with its space and one character of message the line reaches
    // the minimum of 30.
    if (characterAt(head, 5) != "-" || characterAt(head, 11) != "T") return line;
    if (Unicode::characterCount(line) < 30) return line;
    const auto space = line.find(' ');
    if (space == std::string::npos) return line;
    return line.substr(space + 1);
}

// The phrase is a view of a literal in the static table, so it stays valid after the searched text
// is gone.
struct Match {
    CIFailureReason reason;
    std::string_view phrase;
};

// Table order decides, not position in the text: "error: connect etimedout" holds the build phrase
// "error: ", but the network row comes earlier and wins.
std::optional<Match> searchLogNeedles(const std::string& lowercasedText) {
    for (const auto& row : CIFailureClassifier::logNeedles()) {
        for (const auto phrase : row.needles) {
            if (contains(lowercasedText, phrase)) return Match{row.reason, phrase};
        }
    }
    return std::nullopt;
}

// Lower-cased tokens of a name, split at every character that is neither a
// letter, a number nor a hyphen.
std::vector<std::string> tokens(std::string_view name) {
    std::vector<std::string> result;
    std::u32string current;
    for (const char32_t cp : Unicode::codePoints(Unicode::lowercased(name))) {
        // Hyphens stay inside a token so that "type-check" and "dependency-review" can match as
        // one word. An underscore splits: "unit_tests" gives "unit" and "tests".
        if (cp == U'-' || Unicode::isLetterOrNumber(cp)) {
            current += cp;
        } else if (!current.empty()) {
            result.push_back(Unicode::fromCodePoints(current));
            current.clear();
        }
    }
    if (!current.empty()) result.push_back(Unicode::fromCodePoints(current));
    return result;
}

// Row order outranks word order in the name. "Build and test" is classed as tests, because the
// tests row stands before the build row.
std::optional<CIFailureReason> reasonOfName(std::string_view name) {
    const auto nameTokens = tokens(name);
    for (const auto& row : CIFailureClassifier::nameNeedles()) {
        for (const auto word : row.needles) {
            for (const auto& token : nameTokens) {
                // Only the beginning of a token counts, so "scanner" matches "scan" while "latest"
                // does not match "test".
                if (std::string_view(token).starts_with(word)) return row.reason;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

namespace CIFailureClassifier {

const std::vector<NeedleRow>& logNeedles() {
    // Built on the first call and kept until the program ends, so returned references and phrase
    // views stay valid. Specific causes come first and broad phrases such as "error: " last.
    // Phrases must be lower case, and may be cut short to cover several endings, as "vulnerabilit"
    // does for singular and plural.
    static const std::vector<NeedleRow> rows{
        {R::outOfDisk,
         {"no space left on device", "not enough space on the disk", "disk quota exceeded",
          "system.io.ioexception: no space"}},
        {R::outOfMemory,
         {"out of memory", "javascript heap out of memory", "enomem", "oomkilled", "exit code 137",
          "killed signal 9", "cannot allocate memory"}},
        {R::timeout,
         {"has exceeded the maximum execution time", "the job running on runner", "timed out after",
          "exceeded the timeout", "deadline exceeded", "the operation was canceled."}},
        {R::infra,
         {"lost communication with the server", "the runner has received a shutdown signal", "runner is offline",
          "no runner matching"}},
        {R::network,
         {"econnreset", "etimedout", "connection reset by peer", "could not resolve host",
          "temporary failure in name resolution", "tls handshake timeout", "503 service unavailable",
          "too many requests", "rate limit exceeded"}},
        {R::mergeConflict, {"merge conflict", "automatic merge failed", "conflict (content)"}},
        {R::access,
         {"couldn\u2019t verify an account", "couldn't verify an account", "permission denied", "not authorized",
          "403 forbidden", "resource not accessible by integration", "bad credentials", "requires authentication",
          "access denied"}},
        {R::security,
         {"vulnerabilit", "trivy", "snyk", "gitleaks", "codeql", "semgrep", "secret detected", "audit found"}},
        {R::typecheck, {"error ts", "type error", "mypy", "tsc --noemit", "is not assignable to type"}},
        {R::lint,
         {"eslint", "prettier --check", "ruff", "flake8", "golangci-lint", "swiftlint", "rubocop", "clippy",
          "lint"}},
        {R::tests,
         {"tests:", "failures:", "test suites:", "tests failed", "test failed", "failing tests", "failed tests",
          "assertionerror", "expected:", "--- fail:", "fail:", "pytest", "jest", "vitest", "xctassert", "rspec",
          "\u2717", "\u2715"}},
        {R::migrations, {"migration", "alembic", "flyway", "prisma migrate"}},
        {R::deploy,
         {"deploy", "helm upgrade", "kubectl apply", "terraform apply", "cdk deploy", "serverless deploy"}},
        {R::build,
         {"compilation failed", "build failed", "error: ", "cannot find module", "module not found",
          "linker command failed", "docker build"}},
    };
    return rows;
}

const std::vector<NeedleRow>& nameNeedles() {
    // Words here are compared with whole tokens from their start, so a word with a space or a
    // slash could never match. Keep them lower case, as the tokens are.
    static const std::vector<NeedleRow> rows{
        {R::security,
         {"security", "codeql", "trivy", "snyk", "audit", "gitleaks", "semgrep", "sast", "scan",
          "dependency-review"}},
        {R::lint, {"lint", "eslint", "format", "prettier", "ruff", "style", "swiftlint"}},
        {R::typecheck, {"typecheck", "type-check", "types", "tsc", "mypy"}},
        {R::migrations, {"migration", "migrations", "migrate"}},
        {R::deploy,
         {"deploy", "release", "publish", "apply", "rollout", "vercel", "netlify", "render", "heroku", "fly",
          "pages", "amplify", "railway"}},
        {R::tests,
         {"test", "tests", "spec", "e2e", "unit", "integration", "pytest", "jest", "vitest", "playwright",
          "cypress"}},
        {R::build, {"build", "compile", "docker", "bundle", "package", "plan"}},
    };
    return rows;
}

// An absent or unlisted conclusion, such as a plain "failure", gives nothing, and `classify` goes
// on to the log.
std::optional<CIFailureReason> fromConclusion(const std::optional<std::string>& conclusion) {
    if (!conclusion) return std::nullopt;
    const std::string upper = Unicode::uppercased(*conclusion);
    if (upper == "TIMED_OUT") return R::timeout;
    if (upper == "CANCELLED") return R::cancelled;
    if (upper == "STARTUP_FAILURE") return R::startupFailure;
    if (upper == "ACTION_REQUIRED") return R::actionRequired;
    if (upper == "STALE") return R::infra;
    return std::nullopt;
}

std::optional<std::pair<CIFailureReason, std::string>> fromLog(std::string_view rawLog) {
    // Log bytes are not trusted to be UTF-8; a detail must always be
    // writable as JSON text.
    const std::string log = Unicode::decodeUTF8Lossy(rawLog);

    std::vector<std::string> lines;
    // Empty lines are dropped before the time stamp is cut. `lines` and `lowered` share their
    // indexes from here on: the second is searched, the first supplies the detail.
    for (auto& line : Unicode::splitLines(log)) {
        if (!line.empty()) lines.push_back(strippingTimestamp(line));
    }
    std::vector<std::string> lowered;
    lowered.reserve(lines.size());
    for (const auto& line : lines) lowered.push_back(Unicode::lowercased(line));

    // Lines that speak of a failure are searched alone first, so that harmless output can't win by
    // table order. With "running eslint" and "Test failed: 3", only the second line is picked and
    // the reason is tests; the whole log would give lint.
    std::vector<std::size_t> interesting;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& low = lowered[i];
        if (contains(low, errorMarker) || contains(low, "error") || contains(low, "fail") ||
            contains(low, "killed") || contains(low, "no space")) {
            interesting.push_back(i);
        }
    }
    std::vector<std::size_t> all(lines.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;

    const auto search = [&](const std::vector<std::size_t>& indexes) -> std::optional<Match> {
        if (indexes.empty()) return std::nullopt;
        std::vector<std::string> selected;
        selected.reserve(indexes.size());
        for (const auto i : indexes) selected.push_back(lowered[i]);
        // No phrase contains a line break, so joining with one keeps a phrase from matching across
        // two neighbouring lines.
        return searchLogNeedles(Unicode::joined(selected, "\n"));
    };

    const std::vector<std::size_t>* matchedLines = &interesting;
    auto match = search(interesting);
    // Some phrases, such as "the operation was canceled.", contain none of the words that select a
    // line, so the whole log gets a second search.
    if (!match) {
        matchedLines = &all;
        match = search(all);
    }
    if (!match) return std::nullopt;

    std::string detail(match->phrase);
    // Walks backwards to take the last line with the phrase, and only among the lines that were
    // searched. The phrase itself is the starting value of the detail.
    for (auto it = matchedLines->rbegin(); it != matchedLines->rend(); ++it) {
        if (contains(lowered[*it], match->phrase)) {
            detail = lines[*it];
            break;
        }
    }
    return std::make_pair(match->reason, cleanedDetail(detail));
}

// A step name that matches nothing does not end the search; the check name is tried next.
std::optional<CIFailureReason> fromNames(std::string_view check, const std::optional<std::string>& step) {
    if (step) {
        if (const auto reason = reasonOfName(*step)) return reason;
    }
    return reasonOfName(check);
}

CIFailure classify(const std::optional<std::string>& conclusion, std::string_view check,
                   const std::optional<std::string>& step, const std::optional<std::string>& log, Date now) {
    // Names can become the detail, so they are decoded here just as the log is in `fromLog`.
    const std::string checkName = Unicode::decodeUTF8Lossy(check);
    const std::optional<std::string> stepName =
        step ? std::optional<std::string>(Unicode::decodeUTF8Lossy(*step)) : std::nullopt;

    if (const auto reason = fromConclusion(conclusion)) {
        return CIFailure{*reason, stepName ? *stepName : checkName, now};
    }
    if (log) {
        if (auto found = fromLog(*log)) {
            // Build phrases are broad, so a name that matches is believed instead. A log line
            // "error: process exited" in the step "Run unit tests" gives tests, with the step name
            // as detail. Without a step, the log line stays the detail.
            if (found->first == R::build) {
                if (const auto named = fromNames(checkName, stepName)) {
                    return CIFailure{*named, stepName ? *stepName : found->second, now};
                }
            }
            return CIFailure{found->first, std::move(found->second), now};
        }
    }
    std::optional<std::string> snippet;
    if (log) {
        const std::string text = Unicode::decodeUTF8Lossy(*log);
        // Reached only when the log gave no reason. A single line of at most 199 characters is
        // short enough to serve as the explanation.
        if (text.find('\n') == std::string::npos && Unicode::characterCount(text) <= snippetLimit) {
            snippet = cleanedDetail(text);
        }
    }
    const auto reason = fromNames(checkName, stepName).value_or(R::unknown);
    // The step name is preferred, then the short log, then the check name, whichever of the names
    // gave the reason.
    std::string detail = stepName ? *stepName : snippet ? *snippet : checkName;
    return CIFailure{reason, std::move(detail), now};
}

}  // namespace CIFailureClassifier

}  // namespace ovellin
