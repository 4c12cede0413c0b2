/*
 * Writes dates as ISO 8601 text and reads them back, throwing DecodingError for anything but a UTC
 * date in whole seconds.
 */
#include "OvellinCore/Model/StoredDate.h"

#include <string>

#include "OvellinCore/Model/ISODate.h"

namespace ovellin::StoredDate {

JSON encode(Date date) { return JSON(ISODate::string(date)); }

Date decode(const JSON& json, std::string_view what) {
    // Must come first, since stringValue() is dereferenced below without a test.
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

}  // namespace ovellin::StoredDate
