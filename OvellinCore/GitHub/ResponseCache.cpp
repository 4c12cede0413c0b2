#include "OvellinCore/GitHub/ResponseCache.h"

#include <zlib.h>

#include <limits>
#include <utility>
#include <stdexcept>

namespace ovellin {

namespace {

// The fastest level: it already takes JSON to a tenth of its size or less.
constexpr int kLevel = 1;

}  // namespace

ResponseCache::Entry::Entry(std::string etag, std::string_view body, std::optional<URL> next)
    : etag_(std::move(etag)), next_(std::move(next)), length_(body.size()) {
    if (body.size() <= std::numeric_limits<uLong>::max()) {
        uLongf packedSize = compressBound(static_cast<uLong>(body.size()));
        std::string packed(packedSize, '\0');
        if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(body.data()),
                      static_cast<uLong>(body.size()), kLevel) == Z_OK &&
            packedSize < body.size()) {
            packed.resize(packedSize);
            packed.shrink_to_fit();
            packed_ = std::move(packed);
            deflated_ = true;
            return;
        }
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

std::shared_ptr<const ResponseCache::Entry> ResponseCache::entry(const URL& url) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(url.string());
    if (found == entries_.end()) return nullptr;
    return found->second;
}

void ResponseCache::store(const URL& url, std::string etag, std::string_view body, std::optional<URL> next) {
    // Deflated outside the lock: other reads go on meanwhile.
    auto stored = std::make_shared<const Entry>(std::move(etag), body, std::move(next));
    std::lock_guard lock(mutex_);
    if (entries_.size() > capacity) entries_.clear();
    entries_.insert_or_assign(url.string(), std::move(stored));
}

}  // namespace ovellin
