// Widget reloads in virtual time: at most one per 250 ms, the first at once
// and the last request always followed by a reload; and a burst of
// settings writes (a slider drag) through a model whose reload hook is the
// coalescer saves every write but asks the widgets only a few times.
#include <gtest/gtest.h>

#include "Ovellin/Services/WidgetReloadCoalescer.h"
#include "tests/App/Model/AppModelTestSupport.h"

namespace ovellin {
namespace {

class WidgetReloadCoalescerTest : public testing::AppModelFixture {
protected:
    std::vector<double> sentAt;  // seconds of virtual time
    WidgetReloadCoalescer coalescer{[this] { sentAt.push_back(runtime.elapsed()); }};
};

TEST_F(WidgetReloadCoalescerTest, AtMostOnePerQuarterSecondAndTheLastRequestIsReloaded) {
    coalescer.request();
    EXPECT_EQ(sentAt, std::vector<double>{0.0}) << "the first goes out at once";
    for (int i = 0; i < 10; ++i) {
        runtime.advance(0.01);
        coalescer.request();
    }
    EXPECT_EQ(sentAt.size(), 1u);
    runtime.advance(0.3);
    ASSERT_EQ(sentAt.size(), 2u) << "one more for the burst, at the end of the interval";
    EXPECT_DOUBLE_EQ(sentAt[1], 0.25);

    // A request long after the last reload goes out at once again.
    runtime.advance(5);
    coalescer.request();
    ASSERT_EQ(sentAt.size(), 3u);
    EXPECT_DOUBLE_EQ(sentAt[2], runtime.elapsed());
    runtime.advance(1);
    EXPECT_EQ(sentAt.size(), 3u) << "nothing pending, nothing more";

    // A steady stream: every gap between reloads is at least the interval.
    sentAt.clear();
    for (int i = 0; i < 200; ++i) {
        coalescer.request();
        runtime.advance(0.005);
    }
    runtime.advance(1);
    ASSERT_GE(sentAt.size(), 4u);
    EXPECT_LE(sentAt.size(), 6u);
    for (std::size_t i = 1; i < sentAt.size(); ++i) EXPECT_GE(sentAt[i] - sentAt[i - 1], 0.25 - 1e-9);
    EXPECT_GE(sentAt.back(), 0.995) << "the last request was followed by a reload";
}

TEST_F(WidgetReloadCoalescerTest, NothingIsSentOnceItIsGone) {
    auto shortLived = std::make_unique<WidgetReloadCoalescer>([this] { sentAt.push_back(runtime.elapsed()); });
    const std::function<void()> request = shortLived->requester();
    request();
    request();
    shortLived.reset();
    runtime.advance(1);
    request();
    EXPECT_EQ(sentAt.size(), 1u);
}

TEST_F(WidgetReloadCoalescerTest, ASliderDragSavesEveryWriteAndReloadsTheWidgetsAFewTimes) {
    int reloads = 0;
    WidgetReloadCoalescer widgets([&reloads] { ++reloads; });
    AppModel::Dependencies d = dependencies();
    d.desktop.reloadWidgets = widgets.requester();
    model = std::make_unique<AppModel>(std::move(d));
    runtime.runUntilIdle();
    reloads = 0;

    // A one-second drag: a movement every 10 ms.
    for (int i = 1; i <= 100; ++i) {
        model->updateSettings([i](OvellinSettings& s) { s.desktop.cardOpacity = i / 100.0; });
        runtime.advance(0.01);
    }
    model->flushSettings();
    EXPECT_EQ(store().settings().desktop.cardOpacity, 1.0) << "the last write is saved";
    runtime.advance(1);
    EXPECT_GE(reloads, 4);
    EXPECT_LE(reloads, 6) << "at most one reload per 250 ms";
}

}  // namespace
}  // namespace ovellin
