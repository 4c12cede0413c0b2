// The conditional-request cache of one client: per request URL, the entity
// tag, the body text and the next-page link of the last answer that
// carried an "ETag". It keeps the text, compressed, rather than the parsed
// value, which takes several times as much memory (a 304 reads the text again).
// Internally synchronised; no lock is held beyond one lookup or store,
// never across a request.
#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Platform/Foundation/URL.h"

namespace ovellin {

class ResponseCache {
public:
    // One answer as it is kept: its body deflated (answers of the API are
    // repetitive JSON and shrink many times over; inflating one costs far
    // less than the request it saves).
    class Entry {
    public:
        Entry(std::string etag, std::string_view body, std::optional<URL> next);

        const std::string& etag() const { return etag_; }
        const std::optional<URL>& next() const { return next_; }
        // The body exactly as the answer carried it.
        std::string body() const;
        // The bytes the body takes while it is kept.
        std::size_t keptBytes() const { return packed_.size(); }

    private:
        std::string etag_;
        std::optional<URL> next_;
        std::string packed_;      // deflated, or the text itself when `deflated_` is false
        std::size_t length_ = 0;  // of the text
        bool deflated_ = false;
    };

    // Above this many entries the next store empties the cache first.
    static constexpr std::size_t capacity = 2000;

    // The stored entry, which stays as it is while it is held (a later
    // store replaces it in the cache only), or nothing.
    std::shared_ptr<const Entry> entry(const URL& url) const;
    // Stores the answer under the URL, replacing an older one; when the
    // cache holds more than `capacity` entries it is emptied first.
    void store(const URL& url, std::string etag, std::string_view body, std::optional<URL> next);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const Entry>> entries_;
};

}  // namespace ovellin
