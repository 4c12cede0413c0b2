/*
 * Builds the header row shared by the cards and the notes control inside it. WatcherHeader::body
 * reads the host's accessory and the sample data flag from the environment, picks at most one
 * status, and adds a NotesButton when there are lines to show. NotesButton in turn reads the
 * show-all handler from the environment and uses it to choose between a popover, a link and a
 * plain icon with a tooltip. The free functions at the top are typed access to those environment
 * values, plus the staleness and tint rules that other card layouts reuse.
 */
#include "OvellinUI/WatcherHeader.h"

#include "OvellinCore/Model/Format.h"
#include "OvellinUI/Components.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/Unicode.h"
#include "Platform/View/Formatting.h"

namespace ovellin::ui {

using namespace view;

namespace {

// A warning badge: its text and symbol side by side, orange, with a tooltip.
View badge(std::string text, std::string symbolName, std::string tooltip) {
    return Label(Text(std::move(text)), Image(std::move(symbolName)))
        .labelStyle(LabelStyle::titleAndIcon)
        .font(TextStyle::caption2)
        .foregroundStyle(Color::orange())
        .help(std::move(tooltip));
}

// One line of the notes popover: a wrapping text with its icon.
View noteLine(const std::string& text, const std::string& icon, Color iconColor) {
    return Label(Text(text).fixedSize(false, true), Image(icon).foregroundStyle(iconColor));
}

}  // namespace

// The key's default value holds an empty `make`. Calling an empty std::function throws, so code
// that uses the accessory tests `make` first.
HeaderAccessory watcherHeaderAccessory(const EnvironmentValues& environment) {
    return environment.get<WatcherHeaderAccessoryKey>();
}
void setWatcherHeaderAccessory(EnvironmentValues& environment, HeaderAccessory accessory) {
    environment.set<WatcherHeaderAccessoryKey>(std::move(accessory));
}
ShowAllHandler showAllWatcher(const EnvironmentValues& environment) { return environment.get<ShowAllWatcherKey>(); }
void setShowAllWatcher(EnvironmentValues& environment, ShowAllHandler handler) {
    environment.set<ShowAllWatcherKey>(std::move(handler));
}

// Sample data is ruled out first, so its age is not even looked at.
bool showsStale(const WatcherSnapshot& snapshot, Date now, bool sampleData) {
    return !sampleData && snapshot.isStale(now);
}

// Relies on the order of the Severity values: everything up to and including good counts as calm
// and gets the accent colour.
Color headerTint(Severity top) { return top <= Severity::good ? Color::accentColor() : color(top); }

View WatcherHeader::body(ViewContext& context) const {
    const HeaderAccessory accessory = context.environment<WatcherHeaderAccessoryKey>();
    const Severity top = snapshot.topSeverity();

    // One slot with a fixed precedence: a failed refresh hides staleness, and either of them hides
    // the headline. It stays empty when neither applies and showHeadline is false.
    View status;
    if (snapshot.error) {
        status = badge(L10n::text("Error", "Watcher card header badge: the last refresh failed"), "exclamationmark.icloud",
                       *snapshot.error);
    } else if (showsStale(snapshot, now, context.environment<SampleDataKey>())) {
        // The badge gives the age relative to `now`, while its tooltip gives the clock time of the
        // snapshot. One generated two hours before `now` has an age of 7200 seconds.
        const double age = timeInterval(now, snapshot.generatedAt);
        status = badge(L10n::format("Stale %@", "Watcher card header badge. The placeholder is a short age, e.g. 2h",
                                    {Format::duration(age)}),
                       "clock.badge.exclamationmark",
                       L10n::format("Not refreshed since %@", "Tooltip. The placeholder is a time of day.",
                                    {shortTime(snapshot.generatedAt)}));
    } else if (showHeadline) {
        status = Text(snapshot.headline)
                     .font(TextStyle::caption)
                     .fontWeight(FontWeight::medium)
                     .lineLimit(1)
                     .foregroundStyle(top <= Severity::good ? Color::secondary() : color(top));
    }

    // Wider than the flag of the same name in NotesButton::body: explanatory lines alone are
    // enough for the button to appear here, and there they give it the grey info icon instead of
    // the orange triangle.
    const bool hasNotes = !snapshot.notes.empty() || (snapshot.about && !snapshot.about->empty());
    return HStack(
        VerticalAlignment::center, 6,
        {
            Image(std::string(WatcherKinds::symbol(snapshot.kind))).foregroundStyle(headerTint(top)),
            Text(WatcherKinds::title(snapshot.kind)).font(TextStyle::headline).lineLimit(1).accessibilityHeading(),
            Spacer(4),
            status,
            hasNotes ? View(NotesButton(snapshot)) : View(),
            accessory.make ? accessory.make(snapshot.kind) : View(),
        });
}

// The card's title is part of the name because several cards can be on screen, each with an
// otherwise identical button.
std::string NotesButton::notesName() const {
    return L10n::format("Notes about %@",
                        "Name for screen readers of the (i) button in a card header; the placeholder is the card's "
                        "title, e.g. Needs me",
                        {WatcherKinds::title(snapshot.kind)});
}

View NotesButton::popoverContent() const {
    // Each line is paired with its index, which later serves as its identity, so two lines with
    // the same text remain separate rows.
    std::vector<std::pair<std::size_t, std::string>> notes, about;
    for (std::size_t i = 0; i < snapshot.notes.size(); ++i) notes.emplace_back(i, snapshot.notes[i]);
    if (snapshot.about)
        for (std::size_t i = 0; i < snapshot.about->size(); ++i) about.emplace_back(i, (*snapshot.about)[i]);
    // Builds the identity function for one list. The prefix keeps the two lists apart: the first
    // note is "note0" and the first explanatory line "about0". The inner lambda keeps only the
    // pointer, so `list` must outlive it, as the string literals passed below do.
    auto position = [](const char* list) {
        return [list](const std::pair<std::size_t, std::string>& line) {
            return std::string(list) + Number::integer(static_cast<std::int64_t>(line.first));
        };
    };
    // The width is fixed at 320 and the height left open, so long lines wrap and the popover grows
    // downwards with them.
    return VStack(HorizontalAlignment::leading, 8,
                  {
                      ForEach(notes, position("note"),
                              [](const auto& line) {
                                  return noteLine(line.second, "exclamationmark.triangle.fill", Color::orange());
                              }),
                      ForEach(about, position("about"),
                              [](const auto& line) { return noteLine(line.second, "info.circle", Color::secondary()); }),
                  })
        .font(TextStyle::callout)
        .padding(14)
        .frame(FrameSize{320, std::nullopt, Alignment::leading()});
}

// Tries the forms from most to least interactive, and each return ends the search. The icon is
// built once, ahead of the choice, so all three forms look the same.
View NotesButton::body(ViewContext& context) const {
    const ShowAllHandler handler = context.environment<ShowAllWatcherKey>();
    const bool hasNotes = !snapshot.notes.empty();
    const View icon = Image(hasNotes ? "exclamationmark.triangle.fill" : "info.circle")
                          .foregroundStyle(hasNotes ? Color::orange() : Color::secondary())
                          .font(TextStyle::caption)
                          .contentShape();

    // Only the presence of `action` matters here: it marks a host in which buttons can run code.
    // The click toggles the popover and does not call the action.
    if (handler.action) {
        // The open state lives in the view context rather than in this struct, whose body is
        // const. The click handler and the popover share the one binding, so both see the same
        // value.
        const Binding<bool> shown = context.state<bool>("shown", false);
        return Button([shown] { shown.set(!shown.get()); }, icon)
            .buttonStyle(ButtonStyle::plain)
            .help(L10n::text("Notes about this card",
                             "Tooltip on the (i) button in a card header that shows the card's notices"))
            .accessibilityLabel(notesName())
            .popover(shown, ArrowEdge::bottom, popoverContent());
    }
    // A host may supply `url` and still return nothing for this kind. Control then falls through
    // to the tooltip form below.
    if (handler.url) {
        if (std::optional<URL> address = handler.url(snapshot.kind))
            return Link(*address, icon).accessibilityLabel(notesName());
    }
    // Notes come before the explanatory lines, the same order as in the popover.
    std::vector<std::string> lines = snapshot.notes;
    if (snapshot.about) lines.insert(lines.end(), snapshot.about->begin(), snapshot.about->end());
    return icon.help(ovellin::Unicode::joined(lines, "\n"));
}

}  // namespace ovellin::ui
