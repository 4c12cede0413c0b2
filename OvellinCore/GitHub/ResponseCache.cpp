#include "OvellinCore/GitHub/ResponseCache.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <limits>
#include <utility>
#include <stdexcept>

namespace ovellin {

namespace {

// zlib's default level: lists of runs, which repeat whole repository
// objects, keep in half the bytes of the fastest level (a twentieth of
// their text or less) for about twice its time, spent only when an answer
// changed; at the repository limit the cache holds thousands of them.
constexpr int kLevel = 6;

// What an entry takes besides its texts: the entry, its list and index
// nodes and the shared pointer's count, rounded up.
constexpr std::size_t kSlotOverhead = 384;

// A deflate stream of its own for each thread that stores answers, reset
// between them. Setting one up takes about 256 KiB (its window and hash
// chains) and about a million instructions; a stream for every answer spent
// that on each store, and once the heap's top had been given back to the
// system, faulted those pages in again every time.
class Deflater {
public:
    Deflater() { ready_ = deflateInit(&stream_, kLevel) == Z_OK; }
    ~Deflater() {
        if (ready_) deflateEnd(&stream_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // The text deflated in zlib's format, or nothing when it does not
    // shrink (or cannot be deflated here).
    std::optional<std::string> pack(std::string_view text) {
        if (!ready_ || text.size() > std::numeric_limits<uInt>::max() || deflateReset(&stream_) != Z_OK)
            return std::nullopt;
        const uLong bound = deflateBound(&stream_, static_cast<uLong>(text.size()));
        if (bound > std::numeric_limits<uInt>::max()) return std::nullopt;
        std::string packed(bound, '\0');
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream_.avail_in = static_cast<uInt>(text.size());
        stream_.next_out = reinterpret_cast<Bytef*>(packed.data());
        stream_.avail_out = static_cast<uInt>(packed.size());
        const int result = deflate(&stream_, Z_FINISH);
        const std::size_t size = packed.size() - stream_.avail_out;
        stream_.next_in = stream_.next_out = nullptr;
        if (result != Z_STREAM_END || size >= text.size()) return std::nullopt;
        packed.resize(size);
        packed.shrink_to_fit();
        return packed;
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

Deflater& threadDeflater() {
    thread_local Deflater deflater;
    return deflater;
}

}  // namespace

ResponseCache::Entry::Entry(std::string etag, std::string_view body, std::optional<URL> next,
                            std::optional<JSON> parsed)
    : etag_(std::move(etag)), next_(std::move(next)), length_(body.size()) {
    // A parsed document takes twice its text at least: a longer text's is
    // not looked at.
    if (parsed && body.size() <= parsedUpTo / 2) {
        if (const std::size_t bytes = parsed->documentBytes(); bytes <= parsedUpTo) {
            parsed_ = std::move(parsed);
            parsedBytes_ = bytes;
        }
    }
    if (auto packed = threadDeflater().pack(body)) {
        packed_ = std::move(*packed);
        deflated_ = true;
        return;
    }
    // What does not shrink is kept as it came.
    packed_.assign(body);
}

std::string ResponseCache::Entry::body() const {
    if (!deflated_) return packed_;
    std::string text(length_, '\0');
    uLongf size = static_cast<uLongf>(length_);
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &size, reinterpret_cast<const Bytef*>(packed_.data()),
                   static_cast<uLong>(packed_.size())) != Z_OK ||
        size != length_)
        throw std::runtime_error("a cached answer does not inflate");
    return text;
}

ResponseCache::ResponseCache() : ResponseCache(Limits{}) {}

ResponseCache::ResponseCache(Limits limits, Clock clock)
    : limits_(limits), clock_(clock ? std::move(clock) : [] { return std::chrono::steady_clock::now(); }) {}

std::shared_ptr<const ResponseCache::Entry> ResponseCache::entry(const URL& url) const {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    auto found = index_.find(url.string());
    if (found == index_.end()) return nullptr;
    // An entry that has gone unused too long is still right to ask with; it
    // is only dropped to make room.
    Slot& slot = *found->second;
    const std::size_t kind = kindOf(now - slot.used);
    kinds_[kind].passedUpTo = std::max(kinds_[kind].passedUpTo, slot.used);
    kinds_[kind].order.splice(kinds_[kind].order.begin(), kinds_[slot.kind].order, found->second);
    slot.used = now;
    slot.kind = kind;
    return slot.entry;
}

void ResponseCache::store(const URL& url, std::string etag, std::string_view body, std::optional<URL> next,
                          std::optional<JSON> parsed) {
    // Deflated outside the lock: other reads go on meanwhile.
    auto stored = std::make_shared<const Entry>(std::move(etag), body, std::move(next), std::move(parsed));
    const std::size_t bytes = url.string().size() + stored->etag().size() + stored->keptBytes() +
                              (stored->next() ? stored->next()->string().size() : 0) + kSlotOverhead;
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    // A changed answer keeps its entry's kind: it was asked for just now.
    std::size_t kind = kUsedOnce;
    if (auto found = index_.find(url.string()); found != index_.end()) {
        kind = found->second->kind;
        drop(found->second);
    }
    if (bytes <= limits_.bytes) {
        Order& order = kinds_[kind].order;
        order.push_front(Slot{url.string(), std::move(stored), bytes, now, rankOf(url.string()), kind});
        const Slot& slot = order.front();
        index_.emplace(slot.url, order.begin());
        byRank_.emplace(slot.rank, slot.url);
        bytes_ += bytes;
        ++count_;
    }
    trim(now);
}

std::size_t ResponseCache::kindOf(TimePoint::duration sinceLastUse) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceLastUse).count();
    if (ms < 2) return 0;
    return std::min<std::size_t>(std::bit_width(static_cast<std::uint64_t>(ms)) - 1, kKinds - 1);
}

bool ResponseCache::passedBy(const Slot& slot) const {
    if (slot.kind == kUsedOnce) return false;
    // The reads of a pass fan out over several threads and their order
    // shifts a little from pass to pass: an entry read again only a
    // sixty-fourth of its kind's interval after this one is not yet proof
    // that its turn has gone by.
    const auto slack = std::chrono::milliseconds(std::int64_t{1} << slot.kind) / 64;
    const TimePoint passed = kinds_[slot.kind].passedUpTo;
    return passed != TimePoint::min() && slot.used < passed - slack;
}

std::uint64_t ResponseCache::rankOf(std::string_view url) {
    // FNV-1a, then a finaliser that spreads every bit over the whole word.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : url) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    return hash ^ (hash >> 33);
}

void ResponseCache::drop(Order::iterator slot) {
    bytes_ -= slot->bytes;
    --count_;
    byRank_.erase({slot->rank, slot->url});
    index_.erase(slot->url);
    kinds_[slot->kind].order.erase(slot);
}

void ResponseCache::trim(TimePoint now) {
    for (Kind& kind : kinds_) {
        while (!kind.order.empty() && now - kind.order.back().used > limits_.idle) drop(std::prev(kind.order.end()));
    }
    const auto overBound = [this] { return count_ > limits_.entries || bytes_ > limits_.bytes; };
    // Past a bound, entries the passes of their kind have gone by go first,
    // the longest unused of each kind before the others.
    while (overBound()) {
        Order* victim = nullptr;
        for (Kind& kind : kinds_) {
            if (kind.order.empty() || !passedBy(kind.order.back())) continue;
            if (!victim || kind.order.back().used < victim->back().used) victim = &kind.order;
        }
        if (!victim) break;
        drop(std::prev(victim->end()));
    }
    // Then the entries of the highest ranks, whenever they were used: a
    // pass reads its URLs in the same order every time, and dropping the
    // least recently used would drop each entry just before the next pass
    // asks for it. By rank, the same part of the pass stays from one pass
    // to the next, and an answer that changed keeps its place.
    while (!byRank_.empty() && overBound()) drop(index_.at(std::prev(byRank_.end())->second));
}

std::size_t ResponseCache::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

std::size_t ResponseCache::bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

}  // namespace ovellin
