#include "OvellinCore/GitHub/RecordCoding.h"

namespace ovellin::recordcoding {

std::optional<URL> urlValue(const JSON& value) {
    auto text = value.stringValue();
    return text ? URL::parse(*text) : std::nullopt;
}

}  // namespace ovellin::recordcoding
