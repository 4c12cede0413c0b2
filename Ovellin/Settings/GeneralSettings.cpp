/*
 * Assembles the General settings form from one helper per section, in a fixed order, with the
 * update and usage sections added last if their services are in the environment. Controls for
 * plain settings read the model through bindings and write back with updateSettings, so they show
 * the model's current value and hold no copy. Open at login and the snoozed items go through the
 * model's own state and operations instead. The organization picker takes its options from
 * organizationOptions, and the notification toggles come from notifyingWatchers, two functions
 * that need no view.
 */
#include "Ovellin/Settings/GeneralSettings.h"

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Services/UsageEvents.h"
#include "Ovellin/Services/Updater.h"
#include "Ovellin/Onboarding/LoginItemApprovalNote.h"
#include "Ovellin/Settings/SettingsEnvironment.h"
#include "Ovellin/Settings/UpdatesSection.h"
#include "Ovellin/Settings/UsageStatisticsSection.h"
#include "Ovellin/Tray/WindowEnvironment.h"
#include "OvellinCore/Model/DemoData.h"
#include "Platform/Foundation/L10n.h"

namespace ovellin {

namespace {

view::View generalCaption(std::string text) {
    using namespace view;
    return Text(std::move(text)).font(TextStyle::caption).foregroundStyle(Color::secondary());
}

// Binds a control to a top-level field of the settings through a member pointer. Nested fields,
// such as those under notifications, can't be named this way and get handwritten bindings below.
// The model pointer is kept in both closures, so the model must outlive the view.
template <class T>
view::Binding<T> generalBinding(AppModel* m, T OvellinSettings::*field) {
    using namespace view;
    return Binding<T>([m, field] { return m->settings().*field; },
                      [m, field](T value) { m->updateSettings([&](OvellinSettings& s) { s.*field = std::move(value); }); });
}

view::View generalOrganizationSection(AppModel& model) {
    using namespace view;
    AppModel* m = &model;
    std::vector<View> rows;
    // The token is tested before the demo flag: the picker appears whenever there is a token, and
    // sample data only decides which fixed text is shown without one.
    if (model.token.get()) {
        // Choosing an option writes just the org field through updateSettings; no clearing or
        // refresh is started from this section itself.
        rows.push_back(Picker<std::string>(L10n::text("Watching"), generalBinding(m, &OvellinSettings::org),
                                           GeneralSettings::organizationOptions(model.settings().org, model.orgs.get())));
        rows.push_back(generalCaption(L10n::text("Switching clears the current data and starts a fresh refresh.")));
    } else {
        const std::string watching =
            model.isDemo.get()
                ? L10n::format("%@ (sample data)", "Settings: the made-up organization shown in sample data mode",
                               {std::string(DemoData::org)})
                : L10n::text("Not signed in", "Settings: no GitHub account, so no organization is watched");
        rows.push_back(LabeledContent(L10n::text("Watching"), Text(watching)));
        rows.push_back(generalCaption(L10n::text("Sign in to GitHub to watch your own organization.")));
    }
    return Section(Text::localized("Organization"), VStack(HorizontalAlignment::leading, 8, std::move(rows)));
}

view::View generalAppearanceSection(AppModel& model) {
    using namespace view;
    std::vector<PickerOption<ovellin::Appearance>> options;
    // The options follow allCases, so a case added there turns up in the picker without a change
    // here.
    for (ovellin::Appearance a : Appearances::allCases()) options.push_back({Appearances::title(a), a});
    return Section(
        Text::localized("Appearance"),
        VStack(
            HorizontalAlignment::leading, 8,
            {View(Picker<ovellin::Appearance>(L10n::text("Appearance"),
                                              generalBinding(&model, &OvellinSettings::appearance), std::move(options)))
                 .pickerStyle(PickerStyle::segmented),
             generalCaption(L10n::text("Applies to Settings, the tray panel, the desktop dashboard and widgets."))}));
}

view::View generalNotificationsSection(AppModel& model) {
    using namespace view;
    AppModel* m = &model;
    // The enabled flag and the minimum level sit one level down in the settings, so each setter
    // changes its own field and leaves the rest of the notification options as they are.
    const Binding<bool> enabled([m] { return m->settings().notifications.enabled; },
                                [m](bool on) { m->updateSettings([&](OvellinSettings& s) { s.notifications.enabled = on; }); });
    const Binding<Severity> minimum(
        [m] { return m->settings().notifications.minimumSeverity; },
        [m](Severity v) { m->updateSettings([&](OvellinSettings& s) { s.notifications.minimumSeverity = v; }); });
    std::vector<View> rows{
        Toggle(L10n::text("Notify about new alerts"), enabled),
        Picker<Severity>(L10n::text("Minimum level"), minimum,
                         {{L10n::text("Critical"), Severity::critical},
                          {L10n::text("Warning and up"), Severity::warning},
                          {L10n::text("Notice and up"), Severity::notice}}),
    };
    // The watcher set holds the kinds that are switched on, so a toggle is a membership test, an
    // insert or an erase. Kinds outside notifyingWatchers may be in the set and are left there.
    // The toggles don't depend on the main switch: turning that off keeps the choices made here.
    for (WatcherKind kind : GeneralSettings::notifyingWatchers()) {
        const Binding<bool> on([m, kind] { return m->settings().notifications.watchers.contains(kind); },
                               [m, kind](bool value) {
                                   m->updateSettings([&](OvellinSettings& s) {
                                       if (value) s.notifications.watchers.insert(kind);
                                       else s.notifications.watchers.erase(kind);
                                   });
                               });
        rows.push_back(Toggle(WatcherKinds::title(kind), on).id(std::string(WatcherKinds::rawValue(kind))));
    }
    return Section(Text::localized("Notifications"), VStack(HorizontalAlignment::leading, 8, std::move(rows)));
}

// Gathers controls with different sources: the login item state lives in the model's
// loginItemStatus, the task bar switch in the settings, and the snoozes in a collection of the
// model. The inTray flag only selects the explanatory text.
view::View generalSystemSection(AppModel& model, bool inTray) {
    using namespace view;
    AppModel* m = &model;
    const Binding<bool> openAtLogin(
        [m] {
            // An item that waits for approval counts as on, because the user has already asked for
            // it. Were only enabled counted, the switch would show off while the approval note
            // below it says that the item is pending. The setter calls setOpenAtLogin and writes
            // no settings field here.
            const LoginItemStatus status = m->loginItemStatus.get();
            return status == LoginItemStatus::enabled || status == LoginItemStatus::requiresApproval;
        },
        [m](bool on) { m->setOpenAtLogin(on); });
    // Counted once per build, so the text and the button's disabled state agree: at 0 the label
    // still appears and the button is off. The cast matches the integer type that the plural and
    // format arguments use.
    const long long snoozed = static_cast<long long>(model.snoozed->size());
    // Without a tray the panel is an ordinary window, and closing it quits.
    const std::string taskBarNote =
        inTray ? L10n::text("While Settings is open, Ovellin appears in the task bar and in the Alt+Tab window "
                            "switcher. Closing Settings hides it again; it keeps running in the system tray, on the "
                            "desktop and in widgets. Quit from the tray icon. If you pinned Ovellin to the task bar "
                            "or a dock, its icon stays there as a launcher: right-click it to unpin it.")
               : L10n::text("While Settings is open, its window appears in the task bar and in the Alt+Tab window "
                            "switcher; closing Settings hides it again. This desktop has no tray, so Ovellin runs in "
                            "its panel window, on the desktop and in widgets: closing the panel window quits Ovellin. "
                            "If you pinned Ovellin to the task bar or a dock, its icon stays there as a launcher: "
                            "right-click it to unpin it.");
    // The approval note is placed without a condition because it checks the status itself and
    // gives an empty view when there is nothing to approve.
    return Section(View(), VStack(HorizontalAlignment::leading, 8,
                                  {Toggle(L10n::text("Open at login"), openAtLogin), LoginItemApprovalNote(),
                                   Toggle(L10n::text("Show in task bar",
                                                     "Settings switch: the settings windows show in the desktop's "
                                                     "task bar and window switcher"),
                                          generalBinding(m, &OvellinSettings::showInDock)),
                                   generalCaption(taskBarNote).fixedSize(false, true),
                                   HStack({Text(L10n::plural(snoozed, "%lld snoozed item", "%lld snoozed items",
                                                             "General tab: number of snoozed items", {snoozed})),
                                           Spacer(),
                                           Button(L10n::text("Show all again"), [m] { m->clearSnoozes(); })
                                               .buttonStyle(ButtonStyle::bordered)
                                               .disabled(snoozed == 0)})}));
}

view::View generalVersionSection() {
    using namespace view;
    const InstallChannel channel = InstallChannels::current();
    // Secondary is the default for all channels without a colour of their own; local builds stand
    // out in orange and TestFlight in blue.
    Color tint = Color::secondary();
    if (channel == InstallChannel::local) tint = Color::orange();
    else if (channel == InstallChannel::testFlight) tint = Color::blue();
    return Section(View(),
                   VStack(HorizontalAlignment::leading, 8,
                          {LabeledContent(L10n::text("Version", "Settings: the app's version and build number"),
                                          Text(appVersionString()).textSelection(true)),
                           LabeledContent(L10n::text("Installed from",
                                                     "Settings: where this copy came from, like App Store, TestFlight "
                                                     "or Local build"),
                                          Text(InstallChannels::label(channel)).foregroundStyle(tint))}));
}

}  // namespace

// Makes sure the picker has an option equal to its current value, even if the list of
// organizations is empty or lacks the chosen one. With "acme" chosen and the logins "one" and
// "two", the options are one, two, acme. With nothing chosen they are None, one, two.
std::vector<view::PickerOption<std::string>> GeneralSettings::organizationOptions(const std::string& chosen,
                                                                            const std::vector<OrgChoice>& orgs) {
    using namespace view;
    std::vector<PickerOption<std::string>> options;
    if (chosen.empty()) options.push_back({L10n::text("None", "Picker value: no organization is watched"), ""});
    bool listed = false;
    for (const OrgChoice& org : orgs) {
        options.push_back({org.login, org.login});
        // The comparison is case-sensitive, like the picker's string values: with "Acme" chosen
        // and "acme" in the list, both appear, the chosen spelling last.
        listed = listed || org.login == chosen;
    }
    if (!chosen.empty() && !listed) options.push_back({chosen, chosen});
    return options;
}

const std::vector<WatcherKind>& GeneralSettings::notifyingWatchers() {
    using namespace view;
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. The order here is the order of the toggles, and a kind added here gets one.
    static const std::vector<WatcherKind> kinds{WatcherKind::globalAttention, WatcherKind::myActions,
                                                WatcherKind::security, WatcherKind::ciHealth, WatcherKind::delivery};
    return kinds;
}

// Without a model there is nothing to bind to, so the form is an empty view. The environment is
// read here and passed down as plain arguments, which keeps the section helpers free of the
// context.
view::View GeneralSettings::body(view::ViewContext& context) const {
    using namespace view;
    AppModel* model = context.environment<AppModelKey>();
    if (!model) return View();
    std::vector<View> sections{generalOrganizationSection(*model), generalAppearanceSection(*model),
                               generalNotificationsSection(*model),
                               generalSystemSection(*model, context.environment<InTrayKey>()), generalVersionSection()};
    // The updater's automatic-check flag is read when the form is built and handed over as a
    // value, together with a reference to the updater itself. The section is skipped if the
    // environment holds no updater, as is the next one without telemetry.
    if (Updater* updater = context.environment<UpdaterKey>())
        sections.push_back(UpdatesSection(updater->automaticallyChecksForUpdates(), *updater));
    if (Telemetry* telemetry = context.environment<TelemetryKey>())
        sections.push_back(UsageStatisticsSection(*telemetry));
    return Form(std::move(sections));
}

}  // namespace ovellin
