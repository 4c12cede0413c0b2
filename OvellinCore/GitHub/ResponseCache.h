// The conditional-request cache of one client: per request URL, the entity
// tag, the body text and the next-page link of the last answer that
// carried an "ETag". It keeps the text, compressed, rather than the parsed
// value, which takes several times as much memory (a 304 reads the text
// again); only an answer whose parsed value is small (an empty list, a
// short object) keeps that value too, so that a 304 of it reads nothing.
// Bounded in entries and bytes. An entry unused for a while goes; past either
// bound, entries the latest pass of their kind went by without reading go
// first (yesterday's lists of runs once the date in their addresses has
// changed), then it keeps a stable part of what it is asked for, the same
// part whatever the order of the reads (each URL has a fixed rank, and those
// of the lowest ranks stay), so a pass that needs more than the bound is
// still answered from the cache for about the bound's share of its reads.
// Internally synchronised; no lock is held beyond one lookup or store,
// never across a request.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "OvellinCore/Coding/JSON.h"
#include "Platform/Foundation/URL.h"

namespace ovellin {

class ResponseCache {
public:
    // One answer as it is kept: its body deflated (answers of the API are
    // repetitive JSON and shrink many times over; inflating one costs far
    // less than the request it saves).
    class Entry {
    public:
        // `parsed`, the value the body was read as, is kept beside its text
        // when it takes at most this many bytes (JSON::documentBytes).
        static constexpr std::size_t parsedUpTo = 1024;

        Entry(std::string etag, std::string_view body, std::optional<URL> next,
              std::optional<JSON> parsed = std::nullopt);

        const std::string& etag() const { return etag_; }
        const std::optional<URL>& next() const { return next_; }
        // The body exactly as the answer carried it.
        std::string body() const;
        // The value the body was read as, when it is kept.
        const std::optional<JSON>& parsed() const { return parsed_; }
        // The bytes the body takes while it is kept, its parsed value included.
        std::size_t keptBytes() const { return packed_.size() + parsedBytes_; }

    private:
        std::string etag_;
        std::optional<URL> next_;
        std::optional<JSON> parsed_;
        std::size_t parsedBytes_ = 0;
        std::string packed_;      // deflated, or the text itself when `deflated_` is false
        std::size_t length_ = 0;  // of the text
        bool deflated_ = false;
    };

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // What the cache keeps at most. The bounds hold every read of every tier
    // at the largest repository limit with room to spare: a pass that does
    // not fit is answered from the cache only for the part that does. A
    // busy organization at that
    // limit (1,000 repositories, 40 workflow runs each in two weeks) keeps
    // about 22 MiB; the byte bound leaves half as much again, and no more,
    // as the cache is the program's largest lasting holder.
    struct Limits {
        std::size_t entries = 10000;
        std::size_t bytes = std::size_t{32} << 20;
        // An entry unused this long is dropped at the next store: every tier
        // reads its URLs at least hourly, so it is one no pass asks for any
        // more (a list of runs since a day that has passed).
        std::chrono::seconds idle = std::chrono::hours(3);
    };

    ResponseCache();
    // `clock` measures how long entries go unused (default: steady_clock,
    // which stands still while the computer sleeps).
    explicit ResponseCache(Limits limits, Clock clock = {});
    ResponseCache(const ResponseCache&) = delete;
    ResponseCache& operator=(const ResponseCache&) = delete;

    // The stored entry, which stays as it is while it is held (a later
    // store replaces it in the cache only), or nothing. Counts as a use.
    std::shared_ptr<const Entry> entry(const URL& url) const;
    // Stores the answer under the URL, replacing an older one, then drops
    // entries unused for `Limits::idle`, then, until the cache is within its
    // bounds, those passed by (below) and after them those of the highest
    // ranks (the new one included). An answer larger than the byte bound is
    // not kept, nor an older one under its URL.
    //
    // Passed by: each tier reads its URLs once a pass, at its own interval,
    // in about the same order every time. An entry's kind is the time
    // between its last two uses (to within a factor of two). Once another
    // entry of that kind, last read well after it, has been read again, a
    // pass of that kind has gone past the entry's turn without it: no pass
    // asks for it any more. This follows the order of the reads, not the
    // clock, so a pass that starts late or reads slowly loses nothing.
    // `parsed` is the value the body was read as (Entry::parsedUpTo).
    void store(const URL& url, std::string etag, std::string_view body, std::optional<URL> next,
               std::optional<JSON> parsed = std::nullopt);

    // Entries held now, and the bytes they count for: bodies as kept, URLs,
    // tags and a fixed share for bookkeeping.
    std::size_t count() const;
    std::size_t bytes() const;

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Kinds by the time between an entry's last two uses: kind k holds those
    // of 2^k to 2^(k+1) ms (kind 0 also shorter ones); the last, entries
    // used once.
    static constexpr std::size_t kKinds = 48;
    static constexpr std::size_t kUsedOnce = kKinds;

    struct Slot {
        std::string url;
        std::shared_ptr<const Entry> entry;
        std::size_t bytes = 0;
        TimePoint used;
        std::uint64_t rank = 0;  // of the URL; the highest go first past a bound
        std::size_t kind = kUsedOnce;
    };
    using Order = std::list<Slot>;  // most recently used first

    struct Kind {
        mutable Order order;
        // The latest time at which an entry of this kind was read that has
        // been read again since: its entries last used well before it were
        // passed by.
        mutable TimePoint passedUpTo = TimePoint::min();
    };

    // A URL's rank: a hash, the same for the URL every time.
    static std::uint64_t rankOf(std::string_view url);
    static std::size_t kindOf(TimePoint::duration sinceLastUse);
    bool passedBy(const Slot& slot) const;
    // Drops what is unused too long or beyond the bounds; the lock is held.
    void trim(TimePoint now);
    void drop(Order::iterator slot);

    Limits limits_;
    Clock clock_;
    mutable std::mutex mutex_;
    // A use moves its slot to the front of its kind's order; the index's
    // keys view the slots' URLs.
    Kind kinds_[kKinds + 1];
    std::unordered_map<std::string_view, Order::iterator> index_;
    std::size_t count_ = 0;
    // The slots by rank, highest last.
    std::set<std::pair<std::uint64_t, std::string_view>> byRank_;
    std::size_t bytes_ = 0;
};

}  // namespace ovellin
