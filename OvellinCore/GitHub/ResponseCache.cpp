#include "OvellinCore/GitHub/ResponseCache.h"

namespace ovellin {

std::shared_ptr<const ResponseCache::Entry> ResponseCache::entry(const URL& url) const {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(url.string());
    if (found == entries_.end()) return nullptr;
    return found->second;
}

void ResponseCache::store(Entry entry, const URL& url) {
    // A body grown while it downloaded may hold up to twice its size.
    entry.body.shrink_to_fit();
    auto stored = std::make_shared<const Entry>(std::move(entry));
    std::lock_guard lock(mutex_);
    if (entries_.size() > capacity) entries_.clear();
    entries_.insert_or_assign(url.string(), std::move(stored));
}

}  // namespace ovellin
