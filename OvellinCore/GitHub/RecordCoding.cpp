#include "OvellinCore/GitHub/RecordCoding.h"

#include "OvellinCore/Model/StoredDate.h"

namespace ovellin::recordcoding {

void put(JSON::Object& object, std::string_view key, JSON value) {
    object.insert_or_assign(std::string(key), std::move(value));
}
void put(JSON::Object& object, std::string_view key, const std::string& value) { put(object, key, JSON(value)); }
void put(JSON::Object& object, std::string_view key, std::int64_t value) {
    put(object, key, JSON(static_cast<long long>(value)));
}
void put(JSON::Object& object, std::string_view key, bool value) { put(object, key, JSON(value)); }
void put(JSON::Object& object, std::string_view key, Date value) { put(object, key, StoredDate::encode(value)); }
void put(JSON::Object& object, std::string_view key, const std::optional<std::string>& value) {
    if (value) put(object, key, *value);
}
void put(JSON::Object& object, std::string_view key, const std::optional<std::int64_t>& value) {
    if (value) put(object, key, *value);
}
void put(JSON::Object& object, std::string_view key, const std::optional<bool>& value) {
    if (value) put(object, key, *value);
}
void put(JSON::Object& object, std::string_view key, const std::optional<Date>& value) {
    if (value) put(object, key, *value);
}
void put(JSON::Object& object, std::string_view key, const std::optional<URL>& value) {
    if (value) put(object, key, value->string());
}
void put(JSON::Object& object, std::string_view key, const std::vector<std::string>& value) {
    put(object, key, coding::strings(value));
}

std::optional<URL> optionalURL(const JSON& object, std::string_view key) {
    auto text = coding::optionalString(object, key);
    if (!text) return std::nullopt;
    auto url = URL::parse(*text);
    if (!url) throw DecodingError("\"" + std::string(key) + "\" is not a URL: " + *text);
    return url;
}

std::optional<URL> urlValue(const JSON& value) {
    auto text = value.stringValue();
    return text ? URL::parse(*text) : std::nullopt;
}

}  // namespace ovellin::recordcoding
