// The conditional-request cache of one client: per request URL, the entity
// tag, the parsed body and the next-page link of the last answer that
// carried an "ETag". Internally synchronised; no lock is held beyond one
// lookup or store, never across a request.
#pragma once
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "OvellinCore/Coding/JSON.h"
#include "Platform/Foundation/URL.h"

namespace ovellin {

class ResponseCache {
public:
    struct Entry {
        std::string etag;
        JSON json;
        std::optional<URL> next;
    };

    // Above this many entries the next store empties the cache first.
    static constexpr std::size_t capacity = 2000;

    // A copy of the stored entry (JSON values share their nodes, so the copy
    // is cheap), or nothing.
    std::optional<Entry> entry(const URL& url) const;
    // Stores the entry under the URL, replacing an older one; when the cache
    // holds more than `capacity` entries it is emptied first.
    void store(Entry entry, const URL& url);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace ovellin
