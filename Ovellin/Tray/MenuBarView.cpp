/*
 * Builds the tray panel's view tree from the model. body() takes the model and the host's
 * callbacks from the view environment and hands them to free functions, one for each part of the
 * panel, while mainSection() picks which of four builders fills the middle. Controls hold a plain
 * pointer to the model and act through its methods, so the model must outlive the views built
 * here. The header's window buttons and the cards' show-all control run dismiss before they ask
 * the model for the other window.
 */
#include "Ovellin/Tray/MenuBarView.h"

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Onboarding/AccessActions.h"
#include "Ovellin/Services/Telemetry.h"
#include "Ovellin/Services/UsageEvents.h"
#include "Ovellin/Tray/BrandMark.h"
#include "Ovellin/Tray/ChannelBadge.h"
#include "Ovellin/Tray/DemoBanner.h"
#include "Ovellin/Tray/WindowEnvironment.h"
#include "OvellinUI/AccessBlockedCard.h"
#include "OvellinUI/WatcherCard.h"
#include "OvellinUI/WatcherHeader.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Runtime/Runtime.h"

namespace ovellin {

using namespace view;

namespace {

using Count = std::function<void(std::string_view counter)>;

// A header button that closes the panel and brings a desktop-level window
// forward, the keyboard's way to it.
View bringForwardButton(const std::string& title, const std::string& symbol, const std::function<void()>& dismiss,
                        std::function<void()> show) {
    return Button(
               [dismiss, show = std::move(show)] {
                   // Both functions are called without a check, and an empty std::function throws
                   // when called, so a caller must pass two that are set.
                   dismiss();
                   show();
               },
               Image(symbol))
        .help(title)
        .accessibilityLabel(title);
}

// The handlers capture the model's address and copies of dismiss and count, not the references
// passed in: those refer to locals of body(), which are gone by the time a button is pressed.
View header(AppModel& model, const std::function<void()>& dismiss, const Count& count) {
    const std::string& org = model.settings().org;
    AppModel* m = &model;
    return HStack({
        BrandMark(16),
        Text("Ovellin").font(TextStyle::headline),
        org.empty() ? View() : View(Text(org).foregroundStyle(Color::secondary())),
        Spacer(),
        model.refreshing->empty() ? View() : ProgressView().controlSize(ControlSize::small),
        model.settings().desktop.enabled
            ? bringForwardButton(L10n::text("Show Dashboard",
                                            "Tray panel button and tray icon menu item: the desktop dashboard comes "
                                            "above the other windows with the keyboard focus"),
                                 "menubar.dock.rectangle", dismiss, [m] { m->showDashboard(); })
            : View(),
        model.widgetsPlaced()
            ? bringForwardButton(L10n::text("Show Widgets",
                                            "Tray panel button and tray icon menu item: the desktop widgets come "
                                            "above the other windows with the keyboard focus"),
                                 "square.grid.2x2", dismiss, [m] { m->showWidgets(); })
            : View(),
        Button(
            [m, count] {
                // Counted at the press, whatever the refresh then brings. The button is disabled
                // when there is neither a token nor a saved session to restore, so such presses
                // are not counted.
                count("refreshes");
                m->refreshNow();
            },
            Image("arrow.clockwise"))
            .help(L10n::text("Refresh now"))
            .accessibilityLabel(L10n::text("Refresh now"))
            .disabled(!model.token.get() && !model.canRestoreSession()),
        Button(
            [m, dismiss] {
                dismiss();
                m->showSettings();
            },
            Image("gearshape"))
            .help(L10n::text("Settings"))
            .accessibilityLabel(L10n::text("Settings")),
    });
}

// Stands in for the cards while a saved session waits for its token. The error line comes and goes
// with authError; the label and the button stay. watcherSection() shows the same error, but only
// one main section is built at a time, so it does not appear twice.
View reconnectRow(AppModel& model) {
    AppModel* m = &model;
    const std::optional<std::string>& error = model.authError.get();
    return VStack(
        HorizontalAlignment::leading, 8,
        {
            Label(L10n::text("Reconnecting to GitHub…"), "arrow.clockwise.icloud"),
            error ? View(Text(*error).font(TextStyle::caption).foregroundStyle(Color::orange()).accessibilityAlert())
                  : View(),
            Button(L10n::text("Try again"), [m] { m->scheduleSavedSessionRetry(0); })
                .buttonStyle(ButtonStyle::borderedProminent),
        });
}

// One prompt serves two gaps: without a token it asks for the sign-in, and with one it asks for
// the organization. Both buttons call the same showOnboarding(), so only the wording depends on
// the token.
View setupPrompt(AppModel& model) {
    AppModel* m = &model;
    const bool signedIn = model.token.get().has_value();
    return VStack(HorizontalAlignment::leading, 8,
                  {
                      Text(signedIn ? L10n::text("Choose the organization to watch.")
                                    : L10n::text("Sign in to GitHub to start watching your org."))
                          .foregroundStyle(Color::secondary()),
                      Button(signedIn ? L10n::text("Choose organization…") : L10n::text("Sign in…"),
                             [m] { m->showOnboarding(); })
                          .buttonStyle(ButtonStyle::borderedProminent),
                  });
}

// The last failure the user must hear of that belongs to no sign-in (a
// settings file not saved, a token the keyring kept at sign-out, a token
// refused at launch): above whatever the panel shows, read out as it appears.
View problemNotice(const AppModel& model) {
    const std::optional<std::string>& problem = model.problem.get();
    if (!problem) return View();
    return Label(Text(*problem), Image("exclamationmark.triangle"))
        .font(TextStyle::callout)
        .foregroundStyle(Color::orange())
        .fixedSize(false, true)
        .accessibilityAlert()
        .id("problem");
}

// The callback owns a copy of the access value, so it does not depend on how long the caller's
// reference lives.
View accessGuidance(const OrgAccess& access) {
    return ui::AccessBlockedCard(access, ui::AccessBlockedCard::Style::compact,
                                 [access] { return View(AccessActions(access)); });
}

// Adds the cards in the order of MenuBarView::kinds, with a divider after each, then the sign-in
// error if there is one. A kind that is turned off or has no snapshot leaves neither card nor
// divider; if that holds for all three and there is no error, the group is empty.
View watcherSection(const AppModel& model, Date now) {
    std::vector<View> parts;
    const std::set<WatcherKind>& disabled = model.settings().disabledWatchers;
    for (WatcherKind kind : MenuBarView::kinds) {
        if (disabled.count(kind)) continue;
        std::optional<WatcherSnapshot> shown = model.visibleSnapshot(kind);
        if (!shown) continue;
        // The id comes from the kind and not from the position, so a card keeps its id when one
        // above it is turned off. The divider belongs to the same kind and needs the suffix to
        // differ from its card.
        const std::string id(WatcherKinds::rawValue(kind));
        // The snapshot is a local copy and can be moved into the card. maxItems() asks for 5 rows
        // for myActions and 3 for each of the other two, 11 in all. Every card gets the same
        // `now`, so times shown in them start from one instant.
        parts.push_back(View(ui::WatcherCard(std::move(*shown), MenuBarView::maxItems(kind), ui::RowStyle::regular,
                                             false, false, now, [](const WatchItem& item) { return item.url; }))
                            .environment<ui::SampleDataKey>(model.isDemo.get())
                            .id(id));
        parts.push_back(Divider().id(id + "/divider"));
    }
    // The error follows the cards instead of replacing them, so the snapshots at hand stay
    // readable while the sign-in has trouble.
    if (const std::optional<std::string>& error = model.authError.get()) {
        parts.push_back(Label(Text(*error), Image("exclamationmark.icloud"))
                            .font(TextStyle::caption)
                            .foregroundStyle(Color::orange())
                            .accessibilityAlert());
    }
    return Group(std::move(parts));
}

View footer(AppModel& model, const std::function<void()>& terminate) {
    AppModel* m = &model;
    // The switch keeps no copy of the setting: it reads the model when asked and writes through
    // updateSettings(). The header's dashboard button depends on the same setting, so the two
    // agree.
    const Binding<bool> dashboard([m] { return m->settings().desktop.enabled; },
                                  [m](bool on) {
                                      m->updateSettings([on](OvellinSettings& s) { s.desktop.enabled = on; });
                                  });
    // The test below is on the optional, not on its number: with 0 points left the footer still
    // shows the figure, and only an unknown count hides it. The cast to long long matches the %lld
    // of the format.
    const std::optional<std::int64_t> points = model.rate->graphQLRemaining;
    return HStack({
        Toggle(L10n::text("Desktop dashboard"), dashboard).controlSize(ControlSize::mini),
        Spacer(),
        ChannelBadge(),
        Text("v" + appShortVersion())
            .font(TextStyle::caption2)
            .foregroundStyle(Color::tertiary())
            .help(L10n::format("Ovellin %@", "Tooltip on the version in the tray panel: app name, version and build",
                               {appVersionString()})),
        points ? View(Text(L10n::format("API %lld",
                                        "Tray panel footer: GitHub API points left; keep API as is unless your "
                                        "language spells it differently",
                                        {static_cast<long long>(*points)}))
                          .font(TextStyle::caption2)
                          .foregroundStyle(Color::tertiary())
                          .help(L10n::text("GitHub GraphQL points left this hour")))
               : View(),
        Button(L10n::text("Quit", "Tray panel button and tray icon menu item: quit Ovellin"), terminate)
            .font(TextStyle::caption),
    });
}

}  // namespace

// The rules can overlap, so their order decides. A saved session without a token comes first;
// otherwise a user who is only being reconnected could be asked to sign in. With sample data on,
// no token and no saved session, the first two rules fail and, unless access is blocked, the cards
// show.
MenuBarView::MainSection MenuBarView::mainSection(const AppModel& model) {
    if (model.canRestoreSession() && !model.token.get()) return MainSection::reconnect;
    if (model.needsSetup() && !model.isDemo.get()) return MainSection::setupPrompt;
    // body() dereferences access for this section, so a blocked organization alone is not enough:
    // the value must be there too, else the cards show.
    if (model.accessBlocksCurrentOrg() && model.access.get()) return MainSection::accessGuidance;
    return MainSection::watchers;
}

View MenuBarView::body(ViewContext& context) const {
    AppModel* model = context.environment<AppModelKey>();
    if (!model) return View();
    const std::function<void()> dismiss = context.environment<DismissKey>();
    const std::function<void()> terminate = context.environment<TerminateKey>();
    Telemetry* telemetry = context.environment<TelemetryKey>();
    // Does nothing without telemetry. The refresh button and onAppear keep copies of this
    // function, and with them the pointer, so the telemetry object must live as long as the
    // panel's views.
    const Count count = [telemetry](std::string_view counter) {
        if (telemetry) telemetry->count(counter, Runtime::current().wallNow());
    };
    const Date now = Runtime::current().wallNow();

    View main;
    switch (mainSection(*model)) {
    case MainSection::reconnect: main = reconnectRow(*model); break;
    case MainSection::setupPrompt: main = setupPrompt(*model); break;
    case MainSection::accessGuidance: main = accessGuidance(*model->access.get()); break;
    case MainSection::watchers: main = watcherSection(*model, now); break;
    }

    // The header and the footer stay in sight: on a short screen the panel
    // is held to its work area and the main section scrolls between them.
    // Its scroll bar stands in the panel's trailing margin, beside the cards.
    constexpr double margin = 14;
    // The negative trailing padding widens the scroll view into the panel's margin, and the
    // padding inside gives the same amount back to its content. With a width of 400 and margins of
    // 14, the scroll view is 400 - 14 = 386 wide and the cards 386 - 14 = 372, in line with the
    // header and the footer. Changing one of the two paddings alone would break that alignment.
    View scrolling = ScrollView(VStack(HorizontalAlignment::leading, 12, {problemNotice(*model), main})
                                    .frame(FrameLimits{.maxWidth = infinity, .alignment = Alignment::topLeading()})
                                    .padding(Edges::trailing, margin))
                         .id("main")
                         .padding(EdgeInsets{0, 0, 0, -margin});
    return VStack(HorizontalAlignment::leading, 12,
                  {header(*model, dismiss, count), DemoBanner(dismiss), std::move(scrolling),
                   footer(*model, terminate)})
        .padding(margin)
        .frame(FrameSize{width})
        .transformEnvironment([model, dismiss](EnvironmentValues& environment) {
            // A card's show-all control closes the panel, then opens the show-all window.
            ui::setShowAllWatcher(environment, ui::ShowAllHandler([model, dismiss](WatcherKind kind) {
                                      dismiss();
                                      model->showAll(kind);
                                  }));
            // Links of the cards and the access guidance: the model counts
            // and opens them (https addresses only).
            environment.openURL = [model](const URL& url) { model->handle(url); };
        })
        .onAppear([model, count] {
            // Done on appearing and not while building: body() runs again on a rebuild, which
            // would count one opening several times.
            model->reloadSnoozes();
            count("menu_opens");
        });
}

}  // namespace ovellin
