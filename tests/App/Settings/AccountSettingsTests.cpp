// The Account tab: the GitHub section signed in, reconnecting (with and
// without an error), signed out and in sample-data mode; signing out
// records its event first; and the API usage rows (a table of rate texts).
#include <gtest/gtest.h>

#include "Ovellin/Settings/AccountSettings.h"
#include "Platform/View/Formatting.h"
#include "tests/App/Settings/SettingsTestSupport.h"
#include "tests/App/Model/AppModelTestAccess.h"

namespace ovellin {
namespace {

using testing::SettingsFixture;

// A known remaining count is shown even when the limit is unknown, and the limit then falls back
// to 5000, as in "4321 of 5000". A missing remaining count gives the dash whether or not the limit
// is known. Zero remaining is a real value and must not turn into the dash.
TEST(AccountRateText, WhatIsLeftOfTheLimit) {
    const struct {
        std::optional<long long> remaining;
        std::optional<long long> limit;
        const char* text;
    } cases[] = {
        {std::nullopt, std::nullopt, "–"},
        {std::nullopt, 5000, "–"},
        {4321, std::nullopt, "4321 of 5000"},
        {4999, 5000, "4999 of 5000"},
        {12000, 15000, "12000 of 15000"},
        {0, 5000, "0 of 5000"},
    };
    for (const auto& c : cases) EXPECT_EQ(AccountSettings::quotaText(c.remaining, c.limit), c.text);
}

// Each noun takes its plural from its own number, so the mixed pairs 1 and 2, then 2 and 1, catch
// a plural decided once for both. Zero takes the plural form.
TEST(AccountRateText, WhatWasSpent) {
    const struct {
        long long points;
        long long requests;
        const char* text;
    } cases[] = {
        {0, 0, "0 points, 0 requests"}, {1, 1, "1 point, 1 request"},     {1, 2, "1 point, 2 requests"},
        {2, 1, "2 points, 1 request"},  {12, 3, "12 points, 3 requests"},
    };
    for (const auto& c : cases) EXPECT_EQ(AccountSettings::spentText(c.points, c.requests), c.text);
}

class AccountSettingsTest : public SettingsFixture {};

// The event list is compared with its length just before the press, so whatever signing in
// recorded earlier doesn't matter. The first entry after that point has to be the sign-out event.
TEST_F(AccountSettingsTest, SignedInThenSignedOut) {
    AppModel& m = signedIn("acme");
    writeModel([](AppModel& target) { AppModelTestAccess::set(target.login, std::string("octo-cat")); });
    auto tree = tab(AccountSettings());
    EXPECT_TRUE(shows(*tree, "Signed in as"));
    EXPECT_TRUE(shows(*tree, "octo-cat"));
    EXPECT_FALSE(shows(*tree, "Reconnecting to GitHub…"));
    EXPECT_FALSE(hasElement(*tree, "Try again"));

    const std::size_t before = events.size();
    press(*tree, "Sign out");
    // Work queued by the press has to finish before the events and the login are read.
    runtime.runUntilIdle();
    ASSERT_GT(events.size(), before);
    EXPECT_EQ(events[before], "signed_out") << "recorded before the model signs out";
    EXPECT_FALSE(m.login.get());
    // The tree keeps its old contents until it is laid out again, so the buttons are checked only
    // after this.
    relayout(*tree);
    EXPECT_TRUE(hasElement(*tree, "Sign in…"));
    EXPECT_FALSE(hasElement(*tree, "Sign out"));
}

TEST_F(AccountSettingsTest, ReconnectingShowsTheErrorTryAgainAndSignOut) {
    // Token and session are stored before the model is made, so that it starts with a session it
    // can restore. The assertion on canRestoreSession stops the test if this setup did not take,
    // since the texts below would then belong to the signed-out state.
    keychain->hold("tok");
    storeSession("tok", "acme");
    AppModel& m = makeModel();
    ASSERT_TRUE(m.canRestoreSession());
    auto tree = tab(AccountSettings());
    EXPECT_TRUE(shows(*tree, "Reconnecting to GitHub…"));
    EXPECT_FALSE(tree->root()->findImage("exclamationmark.icloud"));
    EXPECT_TRUE(hasElement(*tree, "Try again"));
    EXPECT_TRUE(hasElement(*tree, "Sign out"));

    // The same session now carries an error. Only then does the icon appear, which is why its
    // absence was checked first.
    writeModel(
        [](AppModel& target) { AppModelTestAccess::set(target.authError, std::string("The network is down.")); });
    relayout(*tree);
    EXPECT_TRUE(shows(*tree, "The network is down."));
    EXPECT_TRUE(tree->root()->findImage("exclamationmark.icloud"));
}

TEST_F(AccountSettingsTest, SignedOutAndSampleDataOfferSignIn) {
    AppModel& m = makeModel();
    auto tree = tab(AccountSettings());
    press(*tree, "Sign in…");
    // Comparing the whole list proves that the press made exactly this one call.
    EXPECT_EQ(calls, std::vector<std::string>{"showOnboarding"});
    m.startSampleData();
    relayout(*tree);
    EXPECT_TRUE(hasElement(*tree, "Sign in…"));
}

TEST_F(AccountSettingsTest, TheUsageRows) {
    AppModel& m = makeModel();
    auto tree = tab(AccountSettings());
    // Fresh: nothing known yet.
    const std::vector<std::string> fresh = texts(*tree);
    EXPECT_EQ(std::count(fresh.begin(), fresh.end(), "–"), 5) << "two quotas and three tiers";
    EXPECT_TRUE(shows(*tree, "0 points, 0 requests"));

    // graphQLLimit is left unset on purpose: the row still reads "4321 of 5000" through the
    // fallback of quotaText, while the REST row uses the limit given here.
    RateStatus rate;
    rate.graphQLRemaining = 4321;
    rate.restRemaining = 4999;
    rate.restLimit = 5000;
    rate.graphQLSpent = 12;
    rate.restSpent = 3;
    writeModel([&](AppModel& target) {
        AppModelTestAccess::set(target.rate, rate);
        // The organization tier gets no refresh time, so its row must keep the dash while the
        // other two change.
        AppModelTestAccess::set(target.lastRefresh, {{Tier::slow, now()}, {Tier::me, now()}});
    });
    relayout(*tree);
    EXPECT_TRUE(shows(*tree, "4321 of 5000"));
    EXPECT_TRUE(shows(*tree, "4999 of 5000"));
    EXPECT_TRUE(shows(*tree, "12 points, 3 requests"));
    const std::vector<std::string> all = texts(*tree);
    // The result is the position of a text in the flattened list, so smaller means higher up in
    // the tab. A text that isn't found gives the size of the list.
    const auto label = [&](const char* text) { return std::find(all.begin(), all.end(), text) - all.begin(); };
    EXPECT_LT(label("Last refresh of your items"), label("Last refresh of the organization"));
    EXPECT_LT(label("Last refresh of the organization"), label("Last refresh of slow checks"));
    // A row's value comes right after its label in the list, hence the + 1. With at(), a missing
    // label throws instead of reading past the end.
    EXPECT_EQ(all.at(label("Last refresh of the organization") + 1), "–");
    EXPECT_EQ(all.at(label("Last refresh of slow checks") + 1), view::shortTime(now()));
    (void)m;
}

}  // namespace
}  // namespace ovellin
