/*
 * Turns dates into JSON texts and back, singly or as an object keyed by name, with the map
 * functions passing each value through the single-date ones. Reading is all or nothing: the first
 * value of the wrong shape throws, so no partial map comes back.
 */
#include "OvellinCore/Coding/StoredDate.h"

#include <string>
#include <utility>

#include "OvellinCore/Coding/ISODate.h"

namespace ovellin::StoredDate {

JSON encode(Date date) { return JSON(ISODate::string(date)); }

Date decode(const JSON& json, std::string_view what) {
    if (json.kind() != JSON::Kind::string) {
        throw DecodingError("\"" + std::string(what) + "\" is not a date text");
    }
    const auto date = ISODate::parseUTCWholeSeconds(*json.stringValue());
    if (!date) {
        throw DecodingError("\"" + std::string(what) + "\" is not an ISO 8601 UTC date with whole seconds and Z: " +
                            *json.stringValue());
    }
    return *date;
}

JSON encodeMap(const std::map<std::string, Date>& dates) {
    JSON::Object object;
    for (const auto& [name, date] : dates) object.emplace(name, encode(date));
    return JSON(std::move(object));
}

std::map<std::string, Date> decodeMap(const JSON& json, std::string_view what) {
    if (json.kind() != JSON::Kind::object) throw DecodingError("\"" + std::string(what) + "\" is not an object");
    std::map<std::string, Date> dates;
    // The error names `what`, the map as a whole, and not the key of the entry that failed.
    for (const auto& [name, value] : json.object()) dates.emplace(name, decode(value, what));
    return dates;
}

}  // namespace ovellin::StoredDate
