// The "Privacy" section of the General settings: the switch for anonymous
// usage statistics and what they send. The switch shows and sets the
// recorder's own value, so its host renders again when that changes.
#pragma once
#include "Ovellin/Services/Telemetry.h"
#include "Platform/View/View.h"

namespace ovellin {

struct UsageStatisticsSection {
    Telemetry* telemetry;

    explicit UsageStatisticsSection(Telemetry& telemetryValue) : telemetry(&telemetryValue) {}
    view::View body() const;
};

}  // namespace ovellin
