// The conditional-request cache of one client: per request URL, the entity
// tag, the body text and the next-page link of the last answer that
// carried an "ETag". It keeps the text rather than the parsed value, which
// takes several times as much memory (a 304 reads the text again).
// Internally synchronised; no lock is held beyond one lookup or store,
// never across a request.
#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "Platform/Foundation/URL.h"

namespace ovellin {

class ResponseCache {
public:
    struct Entry {
        std::string etag;
        std::string body;
        std::optional<URL> next;
    };

    // Above this many entries the next store empties the cache first.
    static constexpr std::size_t capacity = 2000;

    // The stored entry, which stays as it is while it is held (a later
    // store replaces it in the cache only), or nothing.
    std::shared_ptr<const Entry> entry(const URL& url) const;
    // Stores the entry under the URL, replacing an older one; when the cache
    // holds more than `capacity` entries it is emptied first.
    void store(Entry entry, const URL& url);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Entry>> entries_;
};

}  // namespace ovellin
