// The open pull requests that concern one person, in three lists: review
// requested, authored, and assigned but not authored.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/GitHub/PullRequest.h"

namespace ovellin {

enum class MyWorkList { reviewRequested, authored, assigned };

namespace MyWorkLists {
const std::array<MyWorkList, 3>& allCases();
std::string_view rawValue(MyWorkList list);
std::optional<MyWorkList> fromRaw(std::string_view text);
}  // namespace MyWorkLists

struct MyWork {
    std::string viewer;  // the login the lists were searched for
    std::vector<PullRequest> reviewRequested;
    std::vector<PullRequest> authored;
    std::vector<PullRequest> assigned;
    // Lists whose page limit was reached, with the number of pull requests
    // read for them (before filtering and de-duplication).
    std::map<MyWorkList, std::int64_t> truncated;

    const std::vector<PullRequest>& list(MyWorkList which) const;
    // One truncation note per given list that has a count, in the given order.
    std::vector<std::string> notes(const std::vector<MyWorkList>& lists) const;

    // `truncated` is one array alternating a list's raw value and its count.
    // Every key is required when decoding; throws DecodingError.
    JSON encode() const;
    static MyWork decode(const JSON& json);
    friend bool operator==(const MyWork&, const MyWork&) = default;
};

}  // namespace ovellin
