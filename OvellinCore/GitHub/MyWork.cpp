/*
 * Converts the three lists of a person's pull requests to and from JSON, and words the notes for
 * lists that were cut off. The stored form of `truncated` relies on rawValue for writing and
 * fromRaw for reading. fromRaw searches allCases, so a list missing there could be written but not
 * read back.
 */
#include "OvellinCore/GitHub/MyWork.h"

#include <utility>

#include "OvellinCore/Coding/Coding.h"
#include "Platform/Foundation/L10n.h"

namespace ovellin {

// MARK: - MyWorkList

const std::array<MyWorkList, 3>& MyWorkLists::allCases() {
    static const std::array<MyWorkList, 3> cases{MyWorkList::reviewRequested, MyWorkList::authored,
                                                 MyWorkList::assigned};
    return cases;
}

std::string_view MyWorkLists::rawValue(MyWorkList list) {
    switch (list) {
        case MyWorkList::reviewRequested: return "reviewRequested";
        case MyWorkList::authored: return "authored";
        case MyWorkList::assigned: return "assigned";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new list is not handled.
    return "reviewRequested";
}

std::optional<MyWorkList> MyWorkLists::fromRaw(std::string_view text) {
    for (MyWorkList list : allCases()) {
        if (rawValue(list) == text) return list;
    }
    return std::nullopt;
}

// MARK: - MyWork

const std::vector<PullRequest>& MyWork::list(MyWorkList which) const {
    // The result refers to a member of this object, so it is valid only while the object lives.
    switch (which) {
        case MyWorkList::reviewRequested: return reviewRequested;
        case MyWorkList::authored: return authored;
        case MyWorkList::assigned: return assigned;
    }
    return reviewRequested;
}

std::vector<std::string> MyWork::notes(const std::vector<MyWorkList>& lists) const {
    std::vector<std::string> notes;
    for (MyWorkList list : lists) {
        // Uses find because operator[] would insert a zero count and is not available in a const
        // method. No entry means no note.
        const auto found = truncated.find(list);
        if (found == truncated.end()) continue;
        // %lld needs a long long, while std::int64_t is a plain long on some platforms.
        const long long count = found->second;
        constexpr std::string_view comment =
            "Watcher note: the search reached its page limit; the number is how many pull requests were read.";
        switch (list) {
            case MyWorkList::reviewRequested:
                notes.push_back(L10n::format("Review requests: only the %lld most recently updated PRs are checked",
                                             comment, {count}));
                break;
            case MyWorkList::authored:
                notes.push_back(
                    L10n::format("Your PRs: only the %lld most recently updated are checked", comment, {count}));
                break;
            case MyWorkList::assigned:
                notes.push_back(
                    L10n::format("Assigned PRs: only the %lld most recently updated are checked", comment, {count}));
                break;
        }
    }
    return notes;
}

JSON MyWork::encode() const {
    JSON::Object object;
    coding::put(object, "viewer", viewer);
    coding::put(object, "reviewRequested", coding::list(reviewRequested));
    coding::put(object, "authored", coding::list(authored));
    coding::put(object, "assigned", coding::list(assigned));
    // A limit reached after 100 authored pull requests is stored as ["authored", 100]. The map is
    // walked in enum order, so equal maps give equal arrays.
    JSON::Array counts;
    for (const auto& [list, count] : truncated) {
        counts.emplace_back(MyWorkLists::rawValue(list));
        counts.emplace_back(static_cast<long long>(count));
    }
    coding::put(object, "truncated", JSON(std::move(counts)));
    return JSON(std::move(object));
}

MyWork MyWork::decode(const JSON& json) {
    coding::requireObject(json, "my work");
    MyWork work;
    work.viewer = coding::requiredString(json, "viewer");
    work.reviewRequested = coding::requiredList<PullRequest>(json, "reviewRequested");
    work.authored = coding::requiredList<PullRequest>(json, "authored");
    work.assigned = coding::requiredList<PullRequest>(json, "assigned");
    const JSON::Array& counts = coding::requiredArray(json, "truncated");
    // An even length guarantees that counts[i + 1] below stays within the array.
    if (counts.size() % 2 != 0) throw DecodingError("my work: \"truncated\" needs a count for every list");
    for (std::size_t i = 0; i < counts.size(); i += 2) {
        const auto raw = counts[i].stringValue();
        // An element that is not a string and a string that names no list both end up empty here,
        // and either one rejects the whole record.
        const auto list = raw ? MyWorkLists::fromRaw(*raw) : std::nullopt;
        if (!list) throw DecodingError("my work: \"truncated\" names no list");
        // requiredInt reads a named member, but the count is a bare array element. Wrapping it in
        // a small object gives it the same check as the other integers.
        JSON::Object wrapper;
        wrapper.emplace("count", counts[i + 1]);
        // If a list is named twice, the later count replaces the earlier one.
        work.truncated[*list] = coding::requiredInt(JSON(std::move(wrapper)), "count");
    }
    return work;
}

}  // namespace ovellin
