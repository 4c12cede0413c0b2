// A model on the test fixture's temporary store, the views of the status
// item laid out with the fixed text measurer in the environment a host
// gives them, a usage-statistics recorder that keeps its events and
// counters in memory, and one log of what the views asked the model and the
// host to do, in order.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Services/Telemetry.h"
#include "Ovellin/Tray/WindowEnvironment.h"
#include "Platform/View/Layout/TextMeasurer.h"
#include "Platform/View/ViewTree.h"
#include "tests/App/Model/AppModelTestSupport.h"

namespace ovellin::testing {

class TrayFixture : public AppModelFixture {
protected:
    Defaults telemetryDefaults{std::nullopt};
    std::unique_ptr<Telemetry> telemetry;
    // "dismiss", "terminate", "showOnboarding", "showSettings", "showAll:<kind>", in call order.
    std::vector<std::string> calls;

    TrayFixture() {
        TelemetryEnvironment environment;
        environment.channel = InstallChannel::local;
        // A local build records only when forced.
        environment.variable = [](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "OVELLIN_TELEMETRY_FORCE") return "1";
            return std::nullopt;
        };
        environment.osVersion = "6.1.0";
        telemetry = std::make_unique<Telemetry>(telemetryDefaults, std::make_shared<OfflineTransport>(), environment);
    }
    ~TrayFixture() override {
        model.reset();
        telemetry.reset();
    }

    // The model with its window actions logged.
    AppModel& makeModel() {
        AppModel& m = make();
        m.showOnboarding = [this] { calls.push_back("showOnboarding"); };
        m.showSettings = [this] { calls.push_back("showSettings"); };
        m.showDashboard = [this] { calls.push_back("showDashboard"); };
        m.showWidgets = [this] { calls.push_back("showWidgets"); };
        m.showAll = [this](WatcherKind kind) {
            calls.push_back("showAll:" + std::string(WatcherKinds::rawValue(kind)));
        };
        return m;
    }

    // What the status item's host puts in the environment.
    view::EnvironmentValues hostEnvironment() {
        view::EnvironmentValues environment;
        environment.set<AppModelKey>(model.get());
        environment.set<TelemetryKey>(telemetry.get());
        environment.set<DismissKey>([this] { calls.push_back("dismiss"); });
        environment.set<TerminateKey>([this] { calls.push_back("terminate"); });
        return environment;
    }

    std::unique_ptr<view::ViewTree> laidOut(view::View v, view::ProposedSize proposal = {}) {
        auto tree = std::make_unique<view::ViewTree>(std::move(v), std::make_shared<view::FixedTextMeasurer>(),
                                                     hostEnvironment());
        tree->layout(proposal);
        return tree;
    }

    // Clicks the middle of `node` as a user would; false when nothing reacts.
    static bool tap(view::ViewTree& tree, const view::Node& node) {
        return tree.click({node.frame.midX(), node.frame.midY()});
    }

    // Today's per-day usage counters.
    std::map<std::string, int> dailyCounts() const {
        std::map<std::string, int> counts;
        const auto text = telemetryDefaults.jsonText("Telemetry.Counts");
        if (!text) return counts;
        const auto record = nlohmann::json::parse(*text);
        const nlohmann::json stored = record.value("counts", nlohmann::json::object());
        for (const auto& [name, value] : stored.items()) counts[name] = value.get<int>();
        return counts;
    }

    // The names of the usage events recorded so far.
    std::vector<std::string> usageEvents() const {
        std::vector<std::string> names;
        for (const auto& event : telemetry->queue()) names.push_back(event.value("event", ""));
        return names;
    }
};

// The text node reading `text`; fails the test when there is none.
inline const view::Node& requireNode(const view::ViewTree& tree, std::string_view text) {
    const view::Node* n = tree.root() ? tree.root()->findText(text) : nullptr;
    if (!n)
        throw std::runtime_error("no text \"" + std::string(text) + "\" in\n" +
                                 (tree.root() ? tree.root()->dump() : ""));
    return *n;
}

inline WatchItem alertItem(std::string id, Severity severity, std::string title = "Item") {
    WatchItem i;
    i.id = std::move(id);
    i.severity = severity;
    i.title = std::move(title);
    return i;
}

// A snapshot of `kind` for "acme" holding `items`.
inline WatcherSnapshot snapshotWith(WatcherKind kind, std::vector<WatchItem> items, Date at) {
    WatcherSnapshot s = snapshotFor(kind, "acme", at);
    s.headline = std::string(WatcherKinds::title(kind)) + " headline";
    s.items = std::move(items);
    return s;
}

// `count` items of `severity`, with ids "<prefix>-0", "<prefix>-1", ...
inline std::vector<WatchItem> itemsOf(const std::string& prefix, int count, Severity severity) {
    std::vector<WatchItem> items;
    for (int i = 0; i < count; ++i)
        items.push_back(alertItem(prefix + "-" + std::to_string(i), severity, prefix + " item " + std::to_string(i)));
    return items;
}

}  // namespace ovellin::testing
