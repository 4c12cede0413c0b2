// Writes of the watch engine that land only while the shared store still
// belongs to the situation the engine works for: same stored watch
// generation, not in sample-data mode and, when settings are given, the same
// stored watch scope (or, strictly, alert configuration) and no recorded
// access block of that organization. Tested and written under the store's lock.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/Model/Settings.h"
#include "OvellinCore/Store/SharedStore.h"

namespace ovellin {

// True when it wrote `value` to `name`, false when it refused. Throws the
// encoder's or the file system's error; the file then stays as it was.
bool persistIfCurrent(const SharedStore& store, const JSON& value, std::string_view name,
                      std::uint64_t expectedGeneration, const std::optional<OvellinSettings>& settings, bool strict);

template <class Record>
bool persistIfCurrent(const SharedStore& store, const Record& record, std::string_view name,
                      std::uint64_t expectedGeneration, const std::optional<OvellinSettings>& settings, bool strict) {
    return persistIfCurrent(store, record.encode(), name, expectedGeneration, settings, strict);
}

}  // namespace ovellin
