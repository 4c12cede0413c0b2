/*
 * Draws a small tinted capsule naming the install channel, with the version in its tooltip, or an
 * empty view for channels that get no tag.
 */
#include "Ovellin/Tray/ChannelBadge.h"

#include "Platform/Foundation/L10n.h"
#include "Platform/View/Shape.h"

namespace ovellin {

using namespace view;

View ChannelBadge::body() const {
    Color tint;
    // The two channels without a tag return here, so the code below runs with a tint set.
    switch (channel) {
    case InstallChannel::local: tint = Color::orange(); break;
    case InstallChannel::testFlight: tint = Color::blue(); break;
    case InstallChannel::appStore:
    case InstallChannel::direct: return View();
    }
    const std::string label = InstallChannels::label(channel);
    // Padding comes before the background so that the capsule surrounds the padded text.
    return Text(label)
        .font(TextStyle::caption2)
        .fontWeight(FontWeight::semibold)
        .foregroundStyle(tint)
        .padding(Edges::horizontal, 6)
        .padding(Edges::vertical, 2)
        .background(Capsule(RoundedCornerStyle::continuous).fill(tint.opacity(0.15)))
        .help(L10n::format("Ovellin %@, %@",
                           "Tooltip on the install-source tag: version and build, then where it came from, like "
                           "TestFlight",
                           {appVersionString(), label}));
}

}  // namespace ovellin
