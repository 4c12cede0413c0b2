// The small coloured tag that tells a local build (orange) or a TestFlight
// build (blue) apart from a released copy, which shows nothing. Its tooltip
// names the version and the channel.
#pragma once
#include "Ovellin/Services/UsageEvents.h"
#include "Platform/View/View.h"

namespace ovellin {

struct ChannelBadge {
    // The running application's channel unless a caller names another.
    InstallChannel channel = InstallChannels::current();

    view::View body() const;
};

}  // namespace ovellin
