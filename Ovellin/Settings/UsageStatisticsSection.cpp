/*
 * Builds the privacy section around a switch without state of its own: what it shows is read from
 * the recorder, and a change goes straight back to it.
 */
#include "Ovellin/Settings/UsageStatisticsSection.h"

#include "Platform/Foundation/L10n.h"

namespace ovellin {

using namespace view;

View UsageStatisticsSection::body() const {
    // A local copy lets the closures capture the recorder instead of this section, which may be
    // gone when they run; the recorder must still exist then.
    Telemetry* recorder = telemetry;
    const Binding<bool> enabled([recorder] { return recorder->isEnabled(); },
                                [recorder](bool on) { recorder->setEnabled(on); });
    return Section(Text::localized("Privacy", "Settings › General section title"),
                   VStack(HorizontalAlignment::leading, 6,
                          {Toggle(L10n::text("Share anonymous usage statistics"), enabled),
                           Text::localized("Sends a random ID, the app version and which features you use, like "
                                           "sign-in steps, settings and widget sizes. Never your GitHub data, "
                                           "organization or anything you type.")
                               .font(TextStyle::caption)
                               .foregroundStyle(Color::secondary())}));
}

}  // namespace ovellin
