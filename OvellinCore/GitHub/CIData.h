// What one organization's GitHub Actions read gives: its workflow runs,
// self-hosted runners and billed minutes, and the latest mainline runs.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/GitHub/Activity.h"

namespace ovellin {

// One self-hosted runner of the organization.
struct RunnerInfo {
    std::string name;
    bool online = false;
    bool busy = false;
    std::vector<std::string> labels;  // GitHub's order

    // One element of "runners"; never fails (an odd element is an offline
    // runner named "runner" without labels).
    static RunnerInfo fromJSON(const JSON& json);

    JSON encode() const;
    static RunnerInfo decode(const JSON& json);
    friend bool operator==(const RunnerInfo&, const RunnerInfo&) = default;
};

// Workflow runs in the order they were added, kept in the blocks they came
// in (a read's runs each): the list grows without moving what it holds, and
// holds no room beyond its runs. A pass reads tens of thousands; one
// contiguous list grown as they came would hold up to twice their room
// (three times while it moves), and one reserved first would be sized by the
// most the reads could give rather than by what they gave.
class WorkflowRuns {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = WorkflowRun;
        using difference_type = std::ptrdiff_t;
        using pointer = const WorkflowRun*;
        using reference = const WorkflowRun&;

        const_iterator() = default;
        reference operator*() const { return (*block_)[index_]; }
        pointer operator->() const { return &(*block_)[index_]; }
        const_iterator& operator++() {
            if (++index_ == block_->size()) {
                ++block_;
                index_ = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        friend class WorkflowRuns;
        using Block = std::vector<std::vector<WorkflowRun>>::const_iterator;
        explicit const_iterator(Block block) : block_(block) {}
        Block block_{};
        std::size_t index_ = 0;
    };

    WorkflowRuns() = default;
    WorkflowRuns(std::vector<WorkflowRun> runs) { append(std::move(runs)); }  // NOLINT: a list reads as one
    WorkflowRuns(std::initializer_list<WorkflowRun> runs) : WorkflowRuns(std::vector<WorkflowRun>(runs)) {}

    // Adds `runs` after the others, as a block of their own.
    void append(std::vector<WorkflowRun>&& runs) {
        if (runs.empty()) return;
        size_ += runs.size();
        blocks_.push_back(std::move(runs));
    }
    void push_back(WorkflowRun run) {
        if (blocks_.empty()) blocks_.emplace_back();
        blocks_.back().push_back(std::move(run));
        ++size_;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The runs there is room for without allocating.
    std::size_t capacity() const {
        std::size_t room = 0;
        for (const std::vector<WorkflowRun>& block : blocks_) room += block.capacity();
        return room;
    }
    const_iterator begin() const { return const_iterator(blocks_.begin()); }
    const_iterator end() const { return const_iterator(blocks_.end()); }

    friend bool operator==(const WorkflowRuns& a, const WorkflowRuns& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    std::vector<std::vector<WorkflowRun>> blocks_;  // none empty
    std::size_t size_ = 0;
};

// The result of one CI data load. An absent list or value was not read; an
// empty one was read and holds nothing.
struct CIData {
    WorkflowRuns runs;  // 14 days, at most 200 per repository
    std::optional<std::vector<RunnerInfo>> runners;
    std::optional<double> billedMinutes;  // this month's Actions minutes; always finite
    std::vector<std::string> notes;
    std::vector<std::string> unreadableRepos;  // runs refused or not found, ascending
    std::int64_t checkedRepos = 0;             // repositories whose runs were requested
    // Every repository whose runs could not be read for any reason (refused,
    // not found, rate limit, server or transport failure, a bad page),
    // ascending. When it equals the checked count nothing was read at all.
    // Left out of the coded form when empty.
    std::vector<std::string> unreadRepos;

    // Keys are the field names; absent optionals and an empty unreadRepos
    // are left out and read back as absent / empty.
    JSON encode() const;
    static CIData decode(const JSON& json);
    friend bool operator==(const CIData&, const CIData&) = default;
};

// The latest mainline runs and the notes about what could not be read.
struct MainlineRuns {
    WorkflowRuns runs;
    std::vector<std::string> notes;

    JSON encode() const;
    static MainlineRuns decode(const JSON& json);
    friend bool operator==(const MainlineRuns&, const MainlineRuns&) = default;
};

}  // namespace ovellin

template <>
struct std::hash<ovellin::RunnerInfo> {
    std::size_t operator()(const ovellin::RunnerInfo& value) const noexcept;
};
