/*
 * Turns a JSON text into a URL; a value without text yields nothing.
 */
#include "OvellinCore/GitHub/RecordCoding.h"

namespace ovellin::RecordCoding {

std::optional<URL> urlValue(const JSON& value) {
    auto text = value.stringValue();
    return text ? URL::parse(*text) : std::nullopt;
}

}  // namespace ovellin::RecordCoding
