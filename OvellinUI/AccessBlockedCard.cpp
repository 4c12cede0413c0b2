/*
 * Builds the paused-watching notice from one organization access result, in one of two layouts.
 * The glance style returns early with the short title and the organization's name; compact and
 * full share the second layout and differ only in fonts and spacing. Titles and explanation come
 * from the access value, and the symbol from the state, so this code settles only the arrangement.
 * The host's actions were built in the constructor and are placed only in the second layout.
 */
#include "OvellinUI/AccessBlockedCard.h"

#include "Platform/Foundation/L10n.h"
#include "Platform/View/Formatting.h"

namespace ovellin::ui {

using namespace view;

std::string AccessBlockedCard::stateSymbol(OrgAccess::State state) {
    switch (state) {
    case OrgAccess::State::awaitingApproval:
    case OrgAccess::State::noRepositories: return "lock.badge.clock";
    case OrgAccess::State::ssoRequired: return "person.badge.key";
    case OrgAccess::State::ipBlocked: return "network.badge.shield.half.filled";
    case OrgAccess::State::ok:
    case OrgAccess::State::notMember:
    case OrgAccess::State::notFound:
    case OrgAccess::State::unknown: return "exclamationmark.lock";
    }
    // Reached when the value matches no case, for instance a state added later; without it the
    // function could end with no return value.
    return "exclamationmark.lock";
}

View AccessBlockedCard::body() const {
    // Has no font yet, because each layout sets its own size.
    const View symbol = Image(stateSymbol(access.state)).foregroundStyle(Color::orange());

    // The spacer pushes the texts to the bottom while the symbol stays at the top, and the frame
    // fills the space offered. The explanation, the actions and the time of the last check are
    // left out here.
    if (style == Style::glance) {
        return VStack(HorizontalAlignment::leading, 6,
                      {
                          symbol.font(TextStyle::title2),
                          Spacer(0),
                          Text(access.shortTitle()).font(TextStyle::headline).lineLimit(2).accessibilityHeading(),
                          Text(access.org).font(TextStyle::caption).foregroundStyle(Color::secondary()),
                          Text::localized("Paused until access is granted")
                              .font(TextStyle::caption2)
                              .foregroundStyle(Color::secondary())
                              .lineLimit(2),
                      })
            .frame(FrameLimits{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
            .accessibilityGroup(access.shortTitle());
    }

    const bool full = style == Style::full;
    const View title = full ? View(Text(access.title()).font(TextStyle::title3).fontWeight(FontWeight::semibold))
                            : View(Text(access.title()).font(TextStyle::headline));
    // The texts are fixed in height but not in width, so they wrap onto further lines instead of
    // being cut off.
    return VStack(
               HorizontalAlignment::leading, full ? 10 : 6,
               {
                   HStack(VerticalAlignment::top, 10,
                          {
                              symbol.font(full ? TextStyle::largeTitle : TextStyle::title2),
                              VStack(HorizontalAlignment::leading, 4,
                                     {
                                         title.fixedSize(false, true).accessibilityHeading(),
                                         Text(access.explanation())
                                             .font(full ? TextStyle::callout : TextStyle::caption)
                                             .foregroundStyle(Color::secondary())
                                             .fixedSize(false, true),
                                     }),
                          }),
                   actions,
                   Text(
                       L10n::format(
                           "Watching is paused, so nothing shows as \u201call quiet\u201d by mistake. Last checked %@.",
                           {}, {shortTime(access.checkedAt)}))
                       .font(TextStyle::caption2)
                       .foregroundStyle(Color::tertiary())
                       .fixedSize(false, true),
               })
        .frame(FrameLimits{.maxWidth = infinity, .alignment = Alignment::topLeading()})
        .accessibilityGroup(access.title());
}

}  // namespace ovellin::ui
