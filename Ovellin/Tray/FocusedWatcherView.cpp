/*
 * Turns one watcher's visible snapshot into a header, optional error and key figures, a search
 * row, a scrolling list and a footer. Body fetches the snapshot, passes the typed text through
 * filteredItems, which normalises it with query and tests items with matchesSearch, and builds a
 * row for each item left. Row buttons and menus act on the model directly. Two counters kept
 * beside the search text tell when typing has paused, so that the number of matches is announced
 * once rather than at each key.
 */
#include "Ovellin/Tray/FocusedWatcherView.h"

#include <chrono>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "OvellinCore/Model/Format.h"
#include "OvellinUI/Components.h"
#include "OvellinUI/ItemRow.h"
#include "OvellinUI/WatcherGlance.h"
#include "OvellinUI/WatcherHeader.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Unicode.h"
#include "Platform/Runtime/Runtime.h"
#include "Platform/System/Pasteboard.h"

namespace ovellin {

namespace {

// Spaces and tabs: the characters trimmed off a search (never line breaks).
bool isFocusedSearchBlank(char32_t c) {
    using namespace view;
    // Tab and the Unicode space separators, including the no-break space 0x00A0. The range stops
    // at 0x200A, so the zero-width space 0x200B is not trimmed.
    return c == U'\t' || c == U' ' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Relies on the Severity enumerators being declared in rising order of seriousness; reordering
// them changes which headlines are coloured.
bool focusedAtLeastNotice(Severity severity) {
    return static_cast<int>(severity) >= static_cast<int>(Severity::notice);
}

view::View focusedHeader(WatcherKind kind, const std::optional<WatcherSnapshot>& snapshot, Date now) {
    using namespace view;
    // Without a snapshot the icon takes the tint of the info level.
    const Severity top = snapshot ? snapshot->topSeverity() : Severity::info;
    std::vector<View> parts{
        Image(std::string(WatcherKinds::symbol(kind))).font(TextStyle::title2).foregroundStyle(ui::headerTint(top)),
        VStack(HorizontalAlignment::leading, 1,
               {
                   Text(WatcherKinds::title(kind)).font(TextStyle::title2).fontWeight(FontWeight::semibold),
                   Text(WatcherKinds::summary(kind))
                       .font(TextStyle::caption)
                       .foregroundStyle(Color::secondary())
                       .lineLimit(1),
               }),
        Spacer(),
    };
    // The spacer above is the last fixed part, so this block lands at the trailing edge. The item
    // count here is the snapshot's full size and does not change with the search.
    if (snapshot) {
        // The age is in seconds: a snapshot made at 12:00 and shown at 12:05 gives 300.
        const double age = std::chrono::duration<double>(now - snapshot->generatedAt).count();
        parts.push_back(
            VStack(HorizontalAlignment::trailing, 1,
                   {
                       Text(snapshot->headline)
                           .font(TextStyle::callout)
                           .fontWeight(FontWeight::medium)
                           .foregroundStyle(focusedAtLeastNotice(top) ? ui::color(top) : Color::secondary()),
                       Text(L10n::plural(static_cast<long long>(snapshot->items.size()), "%lld item · updated %@ ago",
                                         "%lld items · updated %@ ago",
                                         "Item count, then time since the last refresh as a short duration such "
                                         "as 5m",
                                         {static_cast<long long>(snapshot->items.size()), Format::duration(age)}))
                           .font(TextStyle::caption2)
                           .foregroundStyle(Color::secondary()),
                   }));
    }
    return HStack(VerticalAlignment::center, 8, std::move(parts));
}

// Return in the field opens the first item shown, as a click on it would.
// The count is read out (an alert) once `settled`: the typing paused.
view::View focusedSearchRow(const view::Binding<std::string>& search, std::size_t total, std::size_t shown,
                            bool settled, std::function<void()> openFirst) {
    using namespace view;
    // Tests the text as typed, not the trimmed query. A single space therefore shows the count
    // too, and since its query is empty the count equals the total.
    const bool searching = !search.get().empty();
    const std::string count = L10n::format("%lld shown", "Number of items matching the search",
                                           {static_cast<long long>(shown)});
    View countText;
    if (searching) {
        countText = Text(count).font(TextStyle::caption).foregroundStyle(Color::secondary());
        // The count is visible at once; only its role as an alert waits for the pause, so fast
        // typing changes the number silently.
        if (settled) countText = countText.accessibilityAlert();
    }
    return HStack({
                      Image("magnifyingglass").foregroundStyle(Color::secondary()),
                      // The count is the field's description too, read with
                      // the field as the focus comes back to it.
                      TextField(L10n::text("Search"), search,
                                L10n::plural(static_cast<long long>(total),
                                             "Filter %lld item by title, person, repo or tag",
                                             "Filter %lld items by title, person, repo or tag", "",
                                             {static_cast<long long>(total)}))
                          .textFieldStyle(TextFieldStyle::plain)
                          .labelsHidden()
                          .accessibilityDescription(searching ? count : "")
                          .onSubmit(std::move(openFirst)),
                      countText,
                  })
        .padding(8)
        // The quaternary fill (a tenth of the label colour) at half opacity.
        .background(RoundedRectangle(8, RoundedCornerStyle::continuous).fill(Color::primary().opacity(0.1 * 0.5)));
}

// A row's menu is named with its item, so each reads apart from the others.
std::string moreFor(const WatchItem& item) {
    return L10n::format("More for %@", "Name of the … menu of a row; the placeholder is the row's title", {item.title});
}

view::View focusedItemRow(AppModel* model, const WatchItem& item, Date now) {
    using namespace view;
    // The handlers below outlive this call and the list the item belongs to, so they capture
    // copies of the URL and the item, never the reference. The model is held as a plain pointer
    // and must outlive the view.
    const std::optional<URL> url = item.url;
    std::vector<MenuItem> entries;
    // An item without a URL keeps only the snooze entries, and its main button is disabled.
    if (url) {
        entries.push_back(MenuItem::button(L10n::text("Open on GitHub"), [model, url] { model->handle(*url); }));
        entries.push_back(MenuItem::button(L10n::text("Copy link"), [url] {
            Pasteboard& pasteboard = Pasteboard::general();
            pasteboard.clearContents();
            pasteboard.setString(url->string());
        }));
    }
    // The second argument counts hours: 24 for the day, and 7 × 24 = 168 for the week below.
    entries.push_back(MenuItem::button(L10n::text("Snooze for a day"), [model, item] { model->snooze(item, 24); }));
    entries.push_back(MenuItem::button(L10n::text("Snooze for a week"), [model, item] { model->snooze(item, 168); }));
    return VStack(HorizontalAlignment::leading, 0,
                  {
                      HStack(VerticalAlignment::top, 6,
                             {
                                 Button(
                                     [model, url] {
                                         if (url) model->handle(*url);
                                     },
                                     ui::ItemRow(item, ui::RowStyle::expanded, now))
                                     .buttonStyle(ButtonStyle::plain)
                                     .disabled(!url),
                                 Menu(Image("ellipsis").foregroundStyle(Color::tertiary()), std::move(entries))
                                     .buttonStyle(ButtonStyle::borderless)
                                     .accessibilityLabel(moreFor(item))
                                     .fixedSize(),
                             })
                          .padding(Edges::vertical, 9)
                          // The list's scroll bar stands over the rows' trailing edge: the
                          // menu, and the focus ring around it, keep clear of it.
                          .padding(Edges::trailing, 20),
                      Divider(),
                  });
}

// Notes come first, as warnings, then the quieter lines about the watcher. With neither, the stack
// would be empty, so body calls this only when there is a line to show.
view::View focusedFooter(const WatcherSnapshot& snapshot) {
    using namespace view;
    std::vector<View> lines;
    for (const std::string& note : snapshot.notes)
        lines.push_back(Label(Text(note), Image("exclamationmark.triangle.fill"))
                            .font(TextStyle::caption2)
                            .foregroundStyle(Color::orange()));
    if (snapshot.about)
        for (const std::string& line : *snapshot.about)
            lines.push_back(Text(line).font(TextStyle::caption2).foregroundStyle(Color::tertiary()));
    return VStack(HorizontalAlignment::leading, 2, std::move(lines));
}

}  // namespace

std::string FocusedWatcherView::query(std::string_view search) {
    using namespace view;
    // Trimming works on code points because several of the blanks take more than one byte in
    // UTF-8. For two spaces, "Fix CI" and a tab, begin stops at 2 and end at 8, which leaves "fix
    // ci" after lower-casing.
    std::u32string points = Unicode::codePoints(search);
    std::size_t begin = 0;
    // Both loops stop where begin meets end, so a search of nothing but blanks yields an empty
    // query, which filteredItems treats as no filter.
    std::size_t end = points.size();
    while (begin < end && isFocusedSearchBlank(points[begin])) ++begin;
    while (end > begin && isFocusedSearchBlank(points[end - 1])) --end;
    return Unicode::lowercased(Unicode::fromCodePoints(std::u32string_view(points).substr(begin, end - begin)));
}

bool FocusedWatcherView::matchesSearch(const WatchItem& item, std::string_view query) {
    using namespace view;
    // The query is one unbroken substring: "fix ci" does not match "CI fix". Only the item's text
    // is lower-cased here, so a query with capitals would miss. Each text is searched by itself,
    // so a match cannot run from the title into the repository.
    auto contains = [query](std::string_view text) {
        return Unicode::lowercased(text).find(query) != std::string::npos;
    };
    if (contains(item.title)) return true;
    // Absent optional texts are searched as empty strings, which match only an empty query.
    if (contains(item.subtitle.value_or(""))) return true;
    if (contains(item.actor.value_or(""))) return true;
    if (contains(item.repo.value_or(""))) return true;
    for (const std::string& line : item.details)
        if (contains(line)) return true;
    for (const Chip& chip : item.chips)
        if (contains(chip.text)) return true;
    return false;
}

std::vector<WatchItem> FocusedWatcherView::filteredItems(const AppModel& model, WatcherKind kind,
                                                         std::string_view search) {
    std::optional<WatcherSnapshot> snapshot = model.visibleSnapshot(kind);
    if (!snapshot) return {};
    const std::string q = query(search);
    // The snapshot is a local object, so its items can be moved out, here and in the loop below,
    // without touching the model's own.
    if (q.empty()) return std::move(snapshot->items);
    std::vector<WatchItem> found;
    for (WatchItem& item : snapshot->items)
        if (matchesSearch(item, q)) found.push_back(std::move(item));
    return found;
}

view::View FocusedWatcherView::body(view::ViewContext& context) const {
    using namespace view;
    AppModel* model = context.environment<AppModelKey>();
    // Without a model there is nothing to show or act on, and the rest of body uses the pointer
    // unchecked.
    if (!model) return View();
    const Binding<std::string> typedText = context.state<std::string>("search", "");
    // Each change of the search starts the pause again after which a screen
    // reader hears the new count: never at every key, nor over the echo of
    // what is typed.
    const Binding<long long> edits = context.state<long long>("edits", 0);
    const Binding<long long> settled = context.state<long long>("settled", 0);
    // Wraps the stored text so that each write from the field also goes through the counting
    // below. The closures copy the bindings, as the timer may fire after this build is over.
    const Binding<std::string> search([typedText] { return typedText.get(); },
                                      [typedText, edits, settled](std::string value) {
                                          // Writing the same text again is no edit: it must not
                                          // restart the pause or have the count announced again.
                                          if (value == typedText.get()) return;
                                          // Each edit takes a number and starts its own timer, and
                                          // no timer is cancelled. Typing "a", "ab", "abc" within
                                          // 0.8 seconds gives edits 1, 2 and 3; the timers of 1
                                          // and 2 find edits at 3 and do nothing, while the third
                                          // sets settled to 3.
                                          const long long edit = edits.get() + 1;
                                          // Raised before the text is stored, so a rebuild caused
                                          // by the new text already sees edits ahead of settled
                                          // and does not announce too early.
                                          edits.set(edit);
                                          typedText.set(std::move(value));
                                          Runtime* runtime = Runtime::currentOrNull();
                                          // Without a runtime the filter still works, but the
                                          // count is never marked as settled.
                                          if (!runtime) return;
                                          auto main = runtime->sharedMain();
                                          runtime->timers().schedule(instantAfter(runtime->timers().now(),
                                                                                  countAnnouncementDelay),
                                                                     [main, edits, settled, edit] {
                                                                         // The timer callback touches no view state itself.
                                                                         // The comparison and the write are posted to main,
                                                                         // where a later edit may already have overtaken this
                                                                         // one.
                                                                         main->post([edits, settled, edit] {
                                                                             if (edits.get() == edit) settled.set(edit);
                                                                         });
                                                                     });
                                      });
    // Both counters start at 0 and so are equal before anything is typed; the first test keeps
    // that from passing for a finished edit.
    const bool countSettled = edits.get() > 0 && settled.get() == edits.get();
    const std::string typed = search.get();
    // Read once and handed to the header and the rows, so the ages shown in one build agree.
    const Date now = Runtime::current().wallNow();
    const std::optional<WatcherSnapshot> snapshot = model->visibleSnapshot(kind);

    std::vector<View> parts{focusedHeader(kind, snapshot, now)};
    // No snapshot has two causes, told apart by the token: signed in means the result is still on
    // its way, otherwise the user is told to sign in.
    if (!snapshot) {
        parts.push_back(ui::PlaceholderWatcher(kind, model->token.get() ? L10n::text("Loading…")
                                                                        : L10n::text("Sign in from the tray icon.")));
    } else {
        // An error does not replace the content: it stands above whatever figures and items the
        // snapshot still holds.
        if (snapshot->error)
            parts.push_back(Label(Text(*snapshot->error), Image("exclamationmark.icloud"))
                                .font(TextStyle::callout)
                                .foregroundStyle(Color::orange())
                                .fixedSize(false, true));
        if (!snapshot->kpis.empty()) parts.push_back(ui::KPIStrip(snapshot->kpis, false));
        const std::vector<WatchItem> items = filteredItems(*model, kind, typed);
        // Compares the unfiltered total, so narrowing the list cannot remove the field: 8 items
        // bring no row, 9 do. Typed text keeps the row even if a refresh cuts the list to 5;
        // otherwise the filter would stay on with no field to clear it.
        if (snapshot->items.size() > searchRowThreshold || !typed.empty())
            parts.push_back(focusedSearchRow(search, snapshot->items.size(), items.size(), countSettled,
                                             [model, first = items.empty() ? std::nullopt : items.front().url] {
                                                 // The URL was copied when the view was built, so
                                                 // Return opens the item that was first in that
                                                 // build. With no match, or a first item without a
                                                 // URL, it does nothing.
                                                 if (first) model->handle(*first);
                                             })
                                .id("search"));
        std::vector<View> rows;
        // Keyed by the item's own id instead of its position, so a row keeps its identity when a
        // search or a refresh moves it.
        for (const WatchItem& item : items) rows.push_back(focusedItemRow(model, item, now).id(item.id));
        // An empty result has two causes. If the snapshot itself has no items, its headline says
        // so; otherwise the search removed them all, and the message quotes the text as typed,
        // blanks and capitals included.
        if (items.empty()) {
            const std::string empty = snapshot->items.empty()
                                          ? snapshot->headline
                                          : L10n::format("Nothing matches “%@”.",
                                                         "Search found nothing; the argument is the search text",
                                                         {typed});
            rows.push_back(Text(empty).foregroundStyle(Color::secondary()).padding(Edges::vertical, 12));
        }
        // The error, figures and search row come and go above the list and shift its place among
        // the parts; the fixed id keeps it the same view.
        parts.push_back(ScrollView(VStack(HorizontalAlignment::leading, 0, std::move(rows))).id("items"));
        // An about list that is present but empty counts as absent, so no empty footer adds its
        // spacing of 14 below the list.
        if (!snapshot->notes.empty() || (snapshot->about && !snapshot->about->empty()))
            parts.push_back(focusedFooter(*snapshot));
    }
    // The frame may grow without limit, and the alignment keeps the content at the top leading
    // corner when the window is larger than it needs.
    return VStack(HorizontalAlignment::leading, 14, std::move(parts))
        .padding(20)
        .frame(FrameLimits{.minWidth = minWidth,
                           .maxWidth = infinity,
                           .minHeight = minHeight,
                           .maxHeight = infinity,
                           .alignment = Alignment::topLeading()});
}

}  // namespace ovellin
