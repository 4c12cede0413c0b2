/*
 * Builds a form that edits the rules held in the model's settings and keeps no copy of them. body
 * finds the model in the environment and gives the list, pattern and threshold rows bindings whose
 * getters read the current settings and whose setters go through updateSettings. Lists pass
 * through joinedList on the way to the field and through parsedList on the way back; patterns and
 * numbers pass unchanged. The closures hold a plain pointer to the model, so the model has to
 * outlive the form.
 */
#include "Ovellin/Settings/RuleSettings.h"

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Settings/SettingsText.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {

namespace {

using RuleList = std::vector<std::string> Rules::*;

// A labelled row holding a field without a title of its own.
view::View ruleFieldRow(const std::string& label, const view::Binding<std::string>& text, bool pattern) {
    using namespace view;
    View field = TextField({}, text);
    // Monospaced type is for the regex rows; the list rows, branch patterns included, pass false
    // and keep the default font.
    if (pattern) field = field.font(Font::system(TextStyle::body).monospaced());
    return LabeledContent(label, field);
}

view::View ruleListRow(AppModel& model, const std::string& label, RuleList list) {
    using namespace view;
    return ruleFieldRow(label, RuleSettings::listBinding(model, list), false);
}

// Binds one regex text straight to its rule. The text is neither trimmed nor compiled here, so
// spaces in a pattern are kept.
view::View rulePatternRow(AppModel& model, const std::string& label, std::string Rules::*pattern) {
    using namespace view;
    AppModel* m = &model;
    const Binding<std::string> text([m, pattern] { return m->settings().rules.*pattern; },
                                    [m, pattern](std::string value) {
                                        // The edit borrows `value` by reference and moves from it,
                                        // which relies on updateSettings running it once, before
                                        // it returns.
                                        m->updateSettings([&](OvellinSettings& s) { s.rules.*pattern = std::move(value); });
                                    });
    return ruleFieldRow(label, text, true);
}

view::View ruleCaption(std::string text) {
    using namespace view;
    return Text(std::move(text)).font(TextStyle::caption).foregroundStyle(Color::secondary());
}

view::View ruleSection(std::string header, std::vector<view::View> rows) {
    using namespace view;
    // An empty header becomes an empty View instead of a Text without characters; the "Restore
    // defaults" section uses this.
    return Section(header.empty() ? View() : View(Text(std::move(header))),
                   VStack(HorizontalAlignment::leading, 10, std::move(rows)));
}

}  // namespace

// The order of the table is the order of the steppers in the form. It is built on the first call
// and lives until the program ends, so the returned reference stays valid.
const std::vector<RuleSettings::Threshold>& RuleSettings::thresholds() {
    using namespace view;
    static const std::vector<Threshold> table{
        {&Rules::stalePRDays, "Stale PR after %lld days idle", "Stale PR after %lld day idle", 1, 30, 1},
        {&Rules::draftAgingDays, "Aging draft after %lld days", "Aging draft after %lld day", 1, 60, 1},
        {&Rules::abandonedBranchDays, "Abandoned branch after %lld days", "Abandoned branch after %lld day", 7, 180, 7},
        {&Rules::oversizedPRLines, "Oversized PR above %lld lines", "Oversized PR above %lld line", 200, 10000, 100},
        {&Rules::redCIThreshold, "CI red after %lld failed runs in a row", "CI red after %lld failed run in a row", 1,
         10, 1},
    };
    return table;
}

std::string RuleSettings::joinedList(const std::vector<std::string>& list) { return Unicode::joined(list, ", "); }

std::vector<std::string> RuleSettings::parsedList(std::string_view text) {
    using namespace view;
    std::vector<std::string> entries;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
        // After a trailing comma `start` equals text.size(), a position substr still accepts; it
        // yields an empty piece, which is then dropped.
        std::string entry = SettingsText::trimmingHorizontalSpace(text.substr(start, end - start));
        if (!entry.empty()) entries.push_back(std::move(entry));
        // The last piece has no comma behind it. Without this break, npos + 1 would wrap to 0 and
        // the loop would begin again without end.
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return entries;
}

// What is read back can differ from what was typed: "main,,dev" is stored as two entries and read
// as "main, dev".
view::Binding<std::string> RuleSettings::listBinding(AppModel& model, RuleList field) {
    using namespace view;
    AppModel* m = &model;
    return Binding<std::string>([m, field] { return joinedList(m->settings().rules.*field); },
                                [m, field](std::string text) {
                                    m->updateSettings([&](OvellinSettings& s) { s.rules.*field = parsedList(text); });
                                });
}

view::View RuleSettings::body(view::ViewContext& context) const {
    using namespace view;
    AppModel* model = context.environment<AppModelKey>();
    if (!model) return View();
    AppModel* m = model;
    // This reference serves only to build the labels below; the closures ask the model again, so
    // they see later edits.
    const Rules& rules = model->settings().rules;

    std::vector<View> steppers;
    for (const Threshold& t : thresholds()) {
        // The setter stores `v` as it comes. The limits are handed to the Stepper, not applied
        // here.
        const Binding<std::int64_t> value(
            [m, field = t.field] { return m->settings().rules.*field; },
            [m, field = t.field](std::int64_t v) { m->updateSettings([&](OvellinSettings& s) { s.rules.*field = v; }); });
        // The cast matches %lld, as std::int64_t is not long long on every platform. The value
        // picks the wording too: 1 reads "Stale PR after 1 day idle", 5 reads "Stale PR after 5
        // days idle".
        const auto shown = static_cast<long long>(rules.*(t.field));
        const std::string label = L10n::plural(shown, t.labelForOne, t.label, {}, {shown});
        // The range stands beside the field, so a typed number that is clamped to it is no surprise.
        const std::string range = L10n::format(
            "%lld–%lld", "Settings › Rules: the smallest and the largest value a number field takes",
            {static_cast<long long>(t.minimum), static_cast<long long>(t.maximum)});
        // The id is the unformatted key, since the shown label changes with the value and would
        // give the stepper a new identity at each step.
        steppers.push_back(LabeledContent(
            label,
            HStack(VerticalAlignment::center, 6,
                   {Stepper(label, value, t.minimum, t.maximum, t.step).labelsHidden().id(t.label),
                    Text(range).font(TextStyle::caption).foregroundStyle(Color::secondary()).monospacedDigit()})));
    }

    // "Restore defaults" replaces the whole Rules value, so a rule without a row here is reset as
    // well, while the other settings stay.
    return Form({
        ruleSection(L10n::text("Production"),
                    {ruleListRow(*model, L10n::text("Production branches"), &Rules::productionBranches),
                     ruleListRow(*model, L10n::text("Production environments"), &Rules::productionEnvironments),
                     ruleCaption(L10n::text("Merges into production branches count as deploys when a repo has no "
                                            "GitHub Deployments or releases. Patterns accept *."))}),
        ruleSection(L10n::text("Hotfixes"),
                    {ruleListRow(*model, L10n::text("Branch patterns"), &Rules::hotfixBranchPatterns),
                     ruleListRow(*model, L10n::text("Labels"), &Rules::hotfixLabels),
                     rulePatternRow(*model, L10n::text("Title pattern (regex)"), &Rules::hotfixTitlePattern)}),
        ruleSection(L10n::text("Thresholds"), std::move(steppers)),
        ruleSection(L10n::text("Tickets"),
                    {rulePatternRow(*model, L10n::text("Ticket key pattern (regex)"), &Rules::ticketPattern)}),
        ruleSection({}, {Button(L10n::text("Restore defaults"),
                                [m] { m->updateSettings([](OvellinSettings& s) { s.rules = Rules(); }); })
                             .buttonStyle(ButtonStyle::bordered)}),
    });
}

}  // namespace ovellin
