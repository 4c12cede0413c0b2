// The date coding of stored records: ISO 8601 text in UTC to the whole
// second, ending in "Z" ("2025-03-01T09:30:00Z"). Stricter than
// ISODate::parse: a fraction of a second or a numeric zone offset fails the
// reading; a fraction is dropped when writing.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/JSON.h"
#include "Platform/Foundation/Date.h"

namespace ovellin {

namespace StoredDate {

JSON encode(Date date);
// Throws DecodingError (naming `what`) unless `json` is a text in the
// stored form.
Date decode(const JSON& json, std::string_view what = "date");

// An object whose every value is a stored date, keyed by name (snoozes,
// first-seen logins). decodeMap throws DecodingError (naming `what`) unless
// `json` is such an object.
JSON encodeMap(const std::map<std::string, Date>& dates);
std::map<std::string, Date> decodeMap(const JSON& json, std::string_view what);

}  // namespace StoredDate

}  // namespace ovellin
