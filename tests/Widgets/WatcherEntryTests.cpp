// The widget entry builder and the timeline provider against a real store
// in a scratch directory: which watcher each slot shows, what is filtered
// out, the signed-out, no-organization and blocked entries, the gallery's
// sample cards and the reload date; and the placeholder samples.
#include <gtest/gtest.h>

#include <map>

#include "OvellinWidgets/PlaceholderSamples.h"
#include "OvellinWidgets/WatcherProvider.h"
#include "tests/Widgets/WidgetTestSupport.h"

namespace ovellin::widgets {
namespace {

using K = WatcherKind;
using C = WatcherChoice;
using testing::kWidgetNow;
using testing::widgetItem;
using testing::widgetSnapshot;

// Each test first arranges the inherited store through these helpers, then calls build(), which
// reads that state back through services(). An entry is a finished value, so a later change to the
// store shows only in the next build().
class WatcherEntryTest : public testing::WidgetStoreFixture {
protected:
    // Loads the current settings and changes only the organization, so whatever a test saved
    // before survives. An empty org is valid and gives a store that is signed in with nothing
    // chosen.
    void signInTo(const std::string& org) {
        store.setSignedIn(true);
        OvellinSettings settings = store.settings();
        settings.org = org;
        store.save(settings);
    }
    // Saves a snapshot with a single item, whose severity is therefore the severity of the whole
    // watcher. The item id is the kind's raw value plus "-top", as in "security-top", which a test
    // needs in order to snooze it. The default organization matches signInTo("acme"); another one
    // makes the filter drop the snapshot.
    void saveTop(K kind, Severity severity, std::string org = "acme") {
        store.save(widgetSnapshot(kind, {widgetItem(std::string(WatcherKinds::rawValue(kind)) + "-top", severity)},
                                  std::move(org)));
    }
    // The default family matters to stored choices: their keys start with the family name, so the
    // table's "systemExtraLarge|..." keys apply only while this default stays.
    WatcherEntry build(C watcher, C secondary, WidgetFamily family = WidgetFamily::systemExtraLarge) {
        return makeWatcherEntry(WatcherConfigIntent{watcher, secondary}, family, services());
    }
};

// Each row sets up one store and states which kind both slots must show. The slots depend on each
// other: an automatic second slot leaves out the first slot's kind, so the expected second kind
// has to be worked out after the first.
TEST_F(WatcherEntryTest, SlotKindsTable) {
    const struct {
        const char* name;
        std::vector<K> enabled;          // empty with allOff: none enabled
        // Separates the two meanings of an empty enabled list: false leaves the fresh store's own
        // set of watchers, true switches every watcher off.
        bool allOff;
        // Kinds missing here get no snapshot and rank as info, which lies above good and below
        // notice.
        std::vector<std::pair<K, Severity>> tops;
        // Maps a key to the kind stored under it. The key is family, slot number (0 first, 1
        // second) and configured choice, joined by bars, with "auto" for automatic. All three
        // parts must match for the choice to count.
        std::map<std::string, K> stored;
        C watcher;
        C secondary;
        K primary;
        K second;
    } cases[] = {
        {"auto picks the most severe enabled watcher", {}, false,
         {{K::myActions, Severity::notice}, {K::security, Severity::critical}}, {}, C::automatic,
         C::globalAttention, K::security, K::globalAttention},
        {"equal severities: the earlier in the user's order", {}, false,
         {{K::delivery, Severity::warning}, {K::myWaiting, Severity::warning}}, {}, C::automatic, C::automatic,
         K::myWaiting, K::delivery},
        {"no snapshot counts as info, so good beats it", {}, false, {{K::ciHealth, Severity::good}}, {},
         C::automatic, C::automatic, K::ciHealth, K::myActions},
        {"both slots the same watcher: the second is automatic among the others", {}, false,
         {{K::flowHealth, Severity::warning}}, {}, C::myActions, C::myActions, K::myActions, K::flowHealth},
        {"a stored second choice equal to the first kind stays", {}, false, {},
         {{"systemExtraLarge|1|globalAttention", K::myActions}}, C::myActions, C::globalAttention, K::myActions,
         K::myActions},
        {"stored choices win over the configured ones", {}, false, {{K::security, Severity::critical}},
         {{"systemExtraLarge|0|auto", K::delivery}, {"systemExtraLarge|1|ciHealth", K::activeDevs}}, C::automatic,
         C::ciHealth, K::delivery, K::activeDevs},
        {"a stored choice whose kind is off is ignored", {K::myActions, K::security}, false, {},
         {{"systemExtraLarge|0|auto", K::delivery}}, C::automatic, C::security, K::myActions, K::security},
        {"keys of another family or configuration have no effect", {}, false, {},
         {{"systemLarge|0|auto", K::delivery}, {"systemExtraLarge|0|myWaiting", K::delivery}}, C::automatic,
         C::globalAttention, K::myActions, K::globalAttention},
        {"only X enabled: the second slot falls back to myActions", {K::security}, false, {}, {}, C::automatic,
         C::automatic, K::security, K::myActions},
        {"only myActions enabled: both slots show it", {K::myActions}, false, {}, {}, C::automatic, C::automatic,
         K::myActions, K::myActions},
        {"none enabled: both automatic slots show myActions", {}, true, {}, {}, C::automatic, C::automatic,
         K::myActions, K::myActions},
        {"an explicit watcher that is off still shows its kind", {K::myActions, K::security}, false, {}, {},
         C::ciHealth, C::security, K::ciHealth, K::security},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row gets its own directory, because snapshots and stored choices left by an
        // earlier row would change which watcher wins in the next.
        ovellin::testing::TemporaryDirectory fresh;
        store = SharedStore(fresh.path() / "group");
        signInTo("acme");
        if (!c.enabled.empty() || c.allOff) enableOnly(c.enabled);
        for (const auto& [kind, severity] : c.tops) saveTop(kind, severity);
        // The table holds key then kind, while the call takes the kind first.
        for (const auto& [key, kind] : c.stored) store.setWidgetChoice(kind, key);
        const WatcherEntry entry = build(c.watcher, c.secondary);
        // Worked through for the third row: ciHealth is good, the others have no snapshot and
        // count as info, so ciHealth loses its claim to neither slot by being calm; it takes the
        // first. The rest then tie at info, and the user's order puts myActions in the second.
        EXPECT_EQ(entry.primaryKind, c.primary);
        EXPECT_EQ(entry.secondaryKind, c.second);
    }
}

TEST_F(WatcherEntryTest, SignedInEntryCarriesFilteredSnapshotsKeysAndAppearance) {
    signInTo("acme");
    OvellinSettings settings = store.settings();
    settings.appearance = Appearance::dark;
    // Delivery holds a critical item below, so it would win the automatic slot if disabled
    // watchers were still ranked.
    settings.disabledWatchers = {K::delivery};
    store.save(settings);
    // The critical item is snoozed further down, so this snapshot must shrink to "keep" and count
    // as a warning only.
    store.save(widgetSnapshot(K::myActions, {widgetItem("keep", Severity::warning),
                                             widgetItem("snoozed", Severity::critical)}));
    store.save(widgetSnapshot(K::globalAttention, {widgetItem("other-org", Severity::critical)}, "globex"));
    store.save(widgetSnapshot(K::delivery, {widgetItem("off", Severity::critical)}));
    // The snooze runs for an hour from the same instant the entry is built at, so it is in force
    // during the build.
    store.snooze("snoozed", 3600, now);

    const WatcherEntry entry = build(C::automatic, C::globalAttention, WidgetFamily::systemExtraLargePortrait);
    EXPECT_EQ(entry.date, now);
    EXPECT_TRUE(entry.signedIn);
    EXPECT_FALSE(entry.needsOrganization);
    EXPECT_EQ(entry.appearance, Appearance::dark);
    EXPECT_FALSE(entry.blocked);
    // Delivery is off and the Attention snapshot belongs to another organization.
    EXPECT_EQ(entry.primaryKind, K::myActions);
    ASSERT_TRUE(entry.primary);
    ASSERT_EQ(entry.primary->items.size(), 1u);
    EXPECT_EQ(entry.primary->items[0].id, "keep");
    EXPECT_EQ(entry.secondaryKind, K::globalAttention);
    // The slot keeps its configured kind although the only snapshot of that kind belongs to
    // globex; an empty slot does not cause another watcher to be chosen.
    EXPECT_FALSE(entry.secondary);
    EXPECT_EQ(entry.primaryKey, "systemExtraLargePortrait|0|auto");
    EXPECT_EQ(entry.secondaryKey, "systemExtraLargePortrait|1|globalAttention");
    // Turned off refers to the user's settings alone. The second slot is empty here because of the
    // organization, so its flag stays false.
    EXPECT_FALSE(entry.primaryTurnedOff);
    EXPECT_FALSE(entry.secondaryTurnedOff);
    EXPECT_FALSE(entry.sampleData);
}

// Snoozed items have to be removed before the watchers are ranked. Filtering afterwards would
// leave security in the slot with nothing to show.
TEST_F(WatcherEntryTest, SnoozingEveryCriticalItemLetsAnotherWatcherWinTheAutomaticSlot) {
    signInTo("acme");
    saveTop(K::myActions, Severity::warning);
    saveTop(K::security, Severity::critical);
    // Confirms that security wins before the snooze, so the change below can only come from the
    // snooze.
    EXPECT_EQ(build(C::automatic, C::globalAttention).primaryKind, K::security);
    store.snooze("security-top", 3600, now);
    const WatcherEntry entry = build(C::automatic, C::globalAttention);
    EXPECT_EQ(entry.primaryKind, K::myActions);
}

TEST_F(WatcherEntryTest, SignedOutEntryIgnoresTheConfiguration) {
    // The settings are written directly, since signInTo() would also sign in. The organization and
    // a matching snapshot are present, which leaves the missing sign-in as the only reason for an
    // empty entry.
    OvellinSettings settings;
    settings.org = "acme";
    settings.appearance = Appearance::light;
    store.save(settings);
    saveTop(K::security, Severity::critical);
    // This key fits the first slot of the entry built next exactly, so a signed-in build would
    // show delivery. Signed out, neither it nor the configured security is used.
    store.setWidgetChoice(K::delivery, "systemSmall|0|security");
    const WatcherEntry entry = build(C::security, C::ciHealth, WidgetFamily::systemSmall);
    EXPECT_FALSE(entry.signedIn);
    EXPECT_FALSE(entry.needsOrganization);
    EXPECT_EQ(entry.primaryKind, K::myActions);
    EXPECT_EQ(entry.secondaryKind, K::globalAttention);
    EXPECT_FALSE(entry.primary);
    EXPECT_FALSE(entry.secondary);
    // The keys are empty, so the entry names no slot under which a choice could be stored.
    EXPECT_EQ(entry.primaryKey, "");
    EXPECT_EQ(entry.secondaryKey, "");
    EXPECT_EQ(entry.appearance, Appearance::light);
    EXPECT_EQ(entry.date, now);
}

TEST_F(WatcherEntryTest, SignedInWithoutAnOrganizationNeedsOneChosen) {
    signInTo("");
    saveTop(K::security, Severity::critical, "acme");
    const WatcherEntry entry = build(C::security, C::ciHealth, WidgetFamily::systemMedium);
    // The store is signed in, yet the entry's flag is false: it also requires an organization.
    // needsOrganization is what tells this state from being signed out.
    EXPECT_FALSE(entry.signedIn);
    EXPECT_TRUE(entry.needsOrganization);
    // Unlike the signed-out entry, this one still resolves the configured kinds and fills in the
    // keys.
    EXPECT_EQ(entry.primaryKind, K::security);
    EXPECT_EQ(entry.secondaryKind, K::ciHealth);
    EXPECT_EQ(entry.primaryKey, "systemMedium|0|security");
    EXPECT_FALSE(entry.primary) << "no snapshot passes the organization filter";
}

TEST_F(WatcherEntryTest, BlockedAccessOfTheChosenOrganizationHidesTheSnapshots) {
    signInTo("acme");
    saveTop(K::myActions, Severity::warning);
    saveTop(K::globalAttention, Severity::warning);
    const struct {
        const char* name;
        OrgAccess access;
        bool blocked;
    } cases[] = {
        {"blocking, this organization", {"acme", OrgAccess::State::ssoRequired, std::nullopt, kWidgetNow}, true},
        {"blocking, another organization", {"globex", OrgAccess::State::notMember, std::nullopt, kWidgetNow}, false},
        {"ok", {"acme", OrgAccess::State::ok, std::nullopt, kWidgetNow}, false},
        {"unknown", {"acme", OrgAccess::State::unknown, std::nullopt, kWidgetNow}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one store, so their order matters: the second row can pass only if saving
        // the globex record replaces the blocking acme record from the first.
        store.save(c.access);
        const WatcherEntry entry = build(C::myActions, C::globalAttention);
        EXPECT_EQ(entry.blocked.has_value(), c.blocked);
        if (c.blocked) {
            EXPECT_EQ(*entry.blocked, c.access);
        }
        // Both snapshots are saved once before the loop, so their return in the later rows shows
        // that blocking hides them in the entry without deleting them.
        EXPECT_EQ(entry.primary.has_value(), !c.blocked);
        EXPECT_EQ(entry.secondary.has_value(), !c.blocked);
        // Kinds and keys are the same whether blocked or not.
        EXPECT_EQ(entry.primaryKind, K::myActions);
        EXPECT_EQ(entry.secondaryKey, "systemExtraLarge|1|globalAttention");
    }
}

TEST_F(WatcherEntryTest, SampleDataUsesEverySnapshotWhateverItsOrganization) {
    store.startDemo(now);
    const WatcherEntry entry = build(C::myActions, C::globalAttention);
    ASSERT_TRUE(entry.primary);
    // Compared with the settings rather than a fixed value, so the test holds whether or not the
    // demo sets an organization.
    EXPECT_EQ(entry.signedIn, !store.settings().org.empty());
    OvellinSettings settings = store.settings();
    // Changing the organization under the demo data would empty both slots if the usual filter
    // applied.
    settings.org = "someone-else";
    store.save(settings);
    const WatcherEntry other = build(C::myActions, C::globalAttention);
    EXPECT_TRUE(other.primary);
    EXPECT_TRUE(other.secondary);
    EXPECT_TRUE(other.signedIn);
    // Nothing refreshes it: its cards never show as stale.
    EXPECT_TRUE(other.sampleData);
    EXPECT_TRUE(WatcherEntry::sample(now).sampleData);
}

TEST_F(WatcherEntryTest, AWatcherTurnedOffIsMarkedOnItsSlot) {
    signInTo("acme");
    // With security as the only enabled watcher, the automatic second slot has no candidate left
    // and falls back to myActions, which is itself off.
    enableOnly({K::security});
    saveTop(K::security, Severity::notice);
    const WatcherEntry both = build(C::automatic, C::automatic);
    EXPECT_EQ(both.primaryKind, K::security);
    EXPECT_FALSE(both.primaryTurnedOff);
    EXPECT_EQ(both.secondaryKind, K::myActions);
    EXPECT_FALSE(both.secondary);
    EXPECT_TRUE(both.secondaryTurnedOff);

    // An explicitly configured watcher is shown even when off, so the flag is the only sign of it.
    // The second slot's security is enabled and stays unmarked.
    const WatcherEntry chosen = build(C::ciHealth, C::security);
    EXPECT_EQ(chosen.primaryKind, K::ciHealth);
    EXPECT_TRUE(chosen.primaryTurnedOff);
    EXPECT_FALSE(chosen.secondaryTurnedOff);
}

TEST_F(WatcherEntryTest, ProviderAnswers) {
    const WatcherProvider provider(services());
    const WatcherConfigIntent config;
    // The gallery without data for the first slot gets the sample cards...
    signInTo("acme");
    // The second value of the context is true for the gallery's preview and false for a placed
    // widget. Nothing has been saved yet, so the first slot has no data.
    const WatcherEntry gallery = provider.snapshot(config, {WidgetFamily::systemLarge, true});
    ASSERT_TRUE(gallery.primary);
    EXPECT_EQ(gallery.primary->headline, sampleMyActionsSnapshot(gallery.date).headline);
    // Sample entries carry empty keys, real ones do not.
    EXPECT_EQ(gallery.primaryKey, "");
    // ...a placed widget its real, empty entry.
    const WatcherEntry placed = provider.snapshot(config, {WidgetFamily::systemLarge, false});
    EXPECT_FALSE(placed.primary);
    EXPECT_EQ(placed.primaryKey, "systemLarge|0|auto");
    // With data the gallery shows it.
    saveTop(K::myActions, Severity::notice);
    const WatcherEntry real = provider.snapshot(config, {WidgetFamily::systemLarge, true});
    ASSERT_TRUE(real.primary);
    // The sample snapshot belongs to acme too, so the key checked next is what proves that this
    // entry is real.
    EXPECT_EQ(real.primary->org, "acme");
    EXPECT_EQ(real.primaryKey, "systemLarge|0|auto");

    const Timeline timeline = provider.timeline(config, {WidgetFamily::systemMedium, false});
    // A timeline holds one entry and asks for a reload 900 seconds, or 15 minutes, after it.
    ASSERT_EQ(timeline.entries.size(), 1u);
    EXPECT_EQ(timeline.entries[0].primaryKey, "systemMedium|0|auto");
    EXPECT_EQ(timeline.reloadAfter, addingSeconds(now, 900));

    // Takes no configuration and reports itself as signed in, whatever the store says.
    const WatcherEntry placeholder = provider.placeholder();
    EXPECT_EQ(placeholder.date, now);
    EXPECT_TRUE(placeholder.signedIn);
    EXPECT_EQ(placeholder.primaryKind, K::myActions);
    EXPECT_EQ(placeholder.secondaryKind, K::globalAttention);
    EXPECT_EQ(placeholder.appearance, Appearance::system);
    EXPECT_EQ(placeholder.secondaryKey, "");
}

// Keeps the items' order, so comparing the result also checks the order of the rows.
std::vector<std::string> sampleIDs(const WatcherSnapshot& snapshot) {
    std::vector<std::string> ids;
    for (const auto& item : snapshot.items) ids.push_back(item.id);
    return ids;
}

TEST(PlaceholderSamples, FixedContentWithAgesFromTheirCreation) {
    // The make functions build a new snapshot relative to the given time, so the ages can be
    // checked against a fixed clock. The functions without "make" return a shared one.
    const WatcherSnapshot mine = makeSampleMyActionsSnapshot(kWidgetNow);
    EXPECT_EQ(mine.kind, K::myActions);
    EXPECT_EQ(mine.org, "acme");
    EXPECT_EQ(mine.headline, "3 need you");
    EXPECT_EQ(sampleIDs(mine), (std::vector<std::string>{"s1", "s2", "s3"}));
    EXPECT_EQ(mine.items[0].severity, Severity::critical);
    EXPECT_EQ(mine.items[1].severity, Severity::warning);
    EXPECT_EQ(mine.items[2].severity, Severity::warning);
    EXPECT_EQ(mine.items[0].subtitle, "payments#212 \u00b7 feature/webhooks");
    EXPECT_EQ(mine.items[0].chips, (std::vector<Chip>{{"Tests failed", Severity::critical, "testtube.2"}}));
    EXPECT_EQ(mine.items[1].chips, (std::vector<Chip>{{"Review requested", Severity::notice, "eye"}}));
    EXPECT_EQ(mine.items[2].chips,
              (std::vector<Chip>{{"Merge conflict", Severity::warning, "arrow.triangle.merge"}}));
    // 93600 seconds are 26 hours.
    EXPECT_EQ(mine.items[1].since, addingSeconds(kWidgetNow, -93600));
    EXPECT_EQ(mine.kpis.size(), 4u);
    EXPECT_EQ(mine.kpis[1], (KPI{"CI failing", "1", std::nullopt, Severity::critical}));

    const WatcherSnapshot attention = makeSampleAttentionSnapshot(kWidgetNow);
    EXPECT_EQ(attention.kind, K::globalAttention);
    EXPECT_EQ(attention.headline, "1 critical");
    EXPECT_EQ(sampleIDs(attention), (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(attention.items[0].title, "api: CI red on main");
    EXPECT_EQ(attention.items[0].subtitle, "3 failed runs since 2h");
    EXPECT_EQ(attention.items[1].title, "Hotfix to main: fix checkout totals");
    EXPECT_EQ(attention.items[0].chips,
              (std::vector<Chip>{{"Out of disk", Severity::critical, "externaldrive.fill.badge.xmark"}}));
    EXPECT_EQ(attention.kpis[3], (KPI{"Hotfixes 7d", "1", std::nullopt, Severity::notice}));

    for (const WatcherSnapshot* sample : {&mine, &attention}) {
        for (const auto& item : sample->items) {
            EXPECT_GE(item.severity, Severity::notice) << item.id;
            EXPECT_FALSE(item.url) << "no sample row is a link";
            EXPECT_TRUE(item.details.empty());
            EXPECT_EQ(item.chips.size(), 1u);
        }
    }
}

TEST(PlaceholderSamples, BuiltOnceAndReusedByEveryPlaceholder) {
    // The placeholder that builds the samples shows each row exactly as old
    // as the table says (an hour reads 1h, not 59m), and any later one older.
    const WatcherEntry shown = WatcherEntry::sample(systemNow());
    // Both are dereferenced in the loop below, so the test has to stop here if either is missing.
    ASSERT_TRUE(shown.primary && shown.secondary);
    // Seconds since each row's start, by item id: 1 hour, 26 hours, 2 hours, 2 hours and 90
    // minutes.
    const std::map<std::string, double> ages{{"s1", 3600}, {"s2", 93600}, {"s3", 7200}, {"a1", 7200}, {"a2", 5400}};
    for (const WatcherSnapshot* sample : {&*shown.primary, &*shown.secondary}) {
        // The samples may already have been built by an earlier test in the same process, so their
        // time can lie before this entry's date but not after it.
        EXPECT_LE(sample->generatedAt, shown.date);
        for (const auto& item : sample->items) {
            ASSERT_TRUE(item.since) << item.id;
            // Measured from the creation time the age is exact. Measured from the entry's date, as
            // in the next check, it can only be equal or greater.
            EXPECT_EQ(timeInterval(sample->generatedAt, *item.since), ages.at(item.id)) << item.id;
            EXPECT_GE(timeInterval(shown.date, *item.since), ages.at(item.id)) << item.id;
        }
    }

    const WatcherSnapshot& first = sampleMyActionsSnapshot(systemNow());
    // Equal addresses prove that the second call returns the same object and ignores its later
    // time.
    EXPECT_EQ(&first, &sampleMyActionsSnapshot(addingSeconds(systemNow(), 60)));
    // Counted from the creation time rather than the clock, so the expected age does not depend on
    // when the samples were first built.
    const Date later = addingSeconds(first.generatedAt, 7200);
    const WatcherEntry entry = WatcherEntry::sample(later);
    EXPECT_EQ(entry.date, later);
    ASSERT_TRUE(entry.primary);
    // The entry takes the new date while its snapshot keeps the old creation time; that gap is
    // what makes the rows age.
    EXPECT_EQ(entry.primary->generatedAt, first.generatedAt);
    // "s1" was an hour old at creation: three hours old two hours later.
    EXPECT_NEAR(timeInterval(entry.date, *entry.primary->items[0].since), 3 * 3600, 1.0);
    ASSERT_TRUE(entry.secondary);
    EXPECT_EQ(entry.secondary->kind, K::globalAttention);
}

}  // namespace
}  // namespace ovellin::widgets
