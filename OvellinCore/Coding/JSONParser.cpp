#include "OvellinCore/Coding/JSON.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "OvellinCore/Coding/JSONStorage.h"

namespace ovellin {

// Receives nlohmann's SAX events and builds JSON values bottom-up: scalars
// and finished containers wait on one stack until their container closes,
// then move into an array or member list of exactly the right size.
class JSONBuilder {
public:
    using number_integer_t = nlohmann::json::number_integer_t;
    using number_unsigned_t = nlohmann::json::number_unsigned_t;
    using number_float_t = nlohmann::json::number_float_t;
    using string_t = nlohmann::json::string_t;
    using binary_t = nlohmann::json::binary_t;

    bool null() { return push(JSON()); }
    bool boolean(bool value) { return push(JSONAccess::truth(value)); }
    // Whole numbers stay exact: nlohmann reports a number without fraction
    // or exponent as an integer when it fits 64 bits, signed or unsigned.
    bool number_integer(number_integer_t value) { return push(JSONAccess::signedNumber(value)); }
    bool number_unsigned(number_unsigned_t value) { return push(JSONAccess::unsignedNumber(value)); }
    bool number_float(number_float_t value, const string_t&) { return push(JSONAccess::realNumber(value)); }
    bool string(string_t& value) { return push(JSONAccess::string(value)); }
    bool binary(binary_t&) { return false; }  // JSON text has no binary values

    bool start_object(std::size_t) { return open(); }
    bool key(string_t& key) {
        keys_.push_back(JSONAccess::string(key));
        return true;
    }
    bool end_object() {
        const Frame frame = frames_.back();
        frames_.pop_back();
        const std::size_t count = values_.size() - frame.values;
        JSON* keys = keys_.data() + frame.keys;
        JSON* values = values_.data() + frame.values;
        sortKeys(keys, count);
        JSON::ObjectNode* object = JSON::ObjectNode::allocate(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t index = order_[i].index;
            // A repeated key keeps its last value: skip all but the last of a run.
            if (i + 1 < count && keys[index].text() == keys[order_[i + 1].index].text()) continue;
            new (object->members() + object->count) JSON::Member{std::move(keys[index]), std::move(values[index])};
            ++object->count;
        }
        keys_.resize(frame.keys);
        values_.resize(frame.values);
        JSON result;
        result.setNode(JSON::Kind::object, object);
        values_.push_back(std::move(result));
        return true;
    }

    bool start_array(std::size_t) { return open(); }
    bool end_array() {
        const Frame frame = frames_.back();
        frames_.pop_back();
        auto first = values_.begin() + static_cast<std::ptrdiff_t>(frame.values);
        JSON::Array items(std::make_move_iterator(first), std::make_move_iterator(values_.end()));
        values_.erase(first, values_.end());
        values_.emplace_back(std::move(items));
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        message_ = error.what();
        return false;
    }

    JSON result() {
        if (values_.size() != 1 || !frames_.empty()) throw JSONDecodingError("The data is not valid JSON.");
        return std::move(values_.front());
    }
    bool tooDeep() const { return tooDeep_; }
    const std::string& message() const { return message_; }

private:
    struct Frame {
        std::size_t values;
        std::size_t keys;
    };
    // A key's first eight bytes as a big-endian number (zero-padded), which
    // orders like the bytes themselves, and the key's position.
    struct SortEntry {
        std::uint64_t prefix;
        std::size_t index;
    };

    // Fills order_ with the positions of `keys` sorted by key bytes, equal
    // keys in document order. Objects are small, so an insertion sort on
    // prefixes does nearly all the work with integer compares.
    void sortKeys(const JSON* keys, std::size_t count) {
        order_.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view text = keys[i].text();
            std::uint64_t prefix = 0;
            std::memcpy(&prefix, text.data(), std::min<std::size_t>(text.size(), 8));
            if constexpr (std::endian::native == std::endian::little) prefix = __builtin_bswap64(prefix);
            order_[i] = SortEntry{prefix, i};
        }
        auto less = [keys](const SortEntry& a, const SortEntry& b) {
            if (a.prefix != b.prefix) return a.prefix < b.prefix;
            const int order = keys[a.index].text().compare(keys[b.index].text());
            return order != 0 ? order < 0 : a.index < b.index;
        };
        if (count > 32) {
            std::sort(order_.begin(), order_.end(), less);
            return;
        }
        for (std::size_t i = 1; i < count; ++i) {
            const SortEntry entry = order_[i];
            std::size_t j = i;
            while (j > 0 && less(entry, order_[j - 1])) {
                order_[j] = order_[j - 1];
                --j;
            }
            order_[j] = entry;
        }
    }

    bool push(JSON&& value) {
        values_.push_back(std::move(value));
        return true;
    }
    bool open() {
        if (frames_.size() >= static_cast<std::size_t>(JSON::maxDepth)) {
            tooDeep_ = true;
            return false;
        }
        frames_.push_back(Frame{values_.size(), keys_.size()});
        return true;
    }

    std::vector<JSON> values_;
    std::vector<JSON> keys_;
    std::vector<Frame> frames_;
    std::vector<SortEntry> order_;
    std::string message_;
    bool tooDeep_ = false;
};

JSON JSON::parse(std::string_view bytes) {
    JSONBuilder builder;
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    const bool ok = nlohmann::json::sax_parse(begin, end, &builder);
    if (!ok) {
        if (builder.tooDeep()) {
            throw JSONDecodingError("The data is not valid JSON: nested deeper than " + std::to_string(maxDepth) +
                                    " levels.");
        }
        throw JSONDecodingError("The data is not valid JSON.", builder.message());
    }
    return builder.result();
}

}  // namespace ovellin
