/*
 * Builds the settings section for update checks and passes the user's choices on to the updater.
 * The switch's position is held in view state and is not read back from the updater, while the
 * named site and whether the button is enabled are read from it each time the body runs.
 */
#include "Ovellin/Settings/UpdatesSection.h"

#include "Platform/Foundation/L10n.h"

namespace ovellin {

using namespace view;

std::string UpdatesSection::siteDomain(const Updater& updater) {
    std::string host = updater.feedHost();
    return host.empty() ? "ovellin.app" : host;
}

View UpdatesSection::body(ViewContext& context) const {
    // The closures below hold this pointer and not the section, so the updater has to outlive the
    // views made here.
    Updater* target = updater;
    const Binding<bool> state = context.state<bool>("automatic", automatic);
    const Binding<bool> automaticChecks([state] { return state.get(); },
                                        [state, target](bool on) {
                                            // Has to come before the state is set: afterwards the
                                            // two would be equal and the updater would not be
                                            // told.
                                            if (on == state.get()) return;
                                            state.set(on);
                                            target->setAutomaticallyChecksForUpdates(on);
                                        });
    const bool canCheck = target->canCheckForUpdates().get();
    return Section(
        Text::localized("Updates", "Settings › General section title"),
        VStack(HorizontalAlignment::leading, 8,
               {Toggle(L10n::text("Check for updates automatically"), automaticChecks),
                HStack({Text(L10n::format("Updates come from %@.",
                                          "Settings › General › Updates, in the version downloaded from the website",
                                          {siteDomain(*target)}))
                            .foregroundStyle(Color::secondary()),
                        Spacer(),
                        Button(L10n::text("Check Now"), [target] { target->checkForUpdates(); })
                            .buttonStyle(ButtonStyle::bordered)
                            .disabled(!canCheck)})}));
}

}  // namespace ovellin
