// A model on a temporary store, an in-memory keychain, scripted engines and
// the manual runtime, with every platform hook recorded.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Services/CredentialDigest.h"
#include "OvellinCore/HTTP/HTTPTransport.h"
#include "OvellinCore/HTTP/TransportError.h"
#include "Platform/Runtime/ManualRuntime.h"
#include "tests/App/Model/AppModelTestAccess.h"
#include "tests/App/Model/ScriptedEngine.h"

namespace ovellin::testing {

// Gives tests a model whose surroundings are all in memory or in a temporary folder. A test
// adjusts the fixture's members, then calls make(), which gathers them into the model's
// dependencies, builds it and runs the waiting work; start() is left to the test. signedIn() goes
// further and stages a running session without a real sign-in. The hooks write into the fixture's
// lists and counters, which the test reads afterwards. Changes to the arguments or the build
// number count from the next make().
inline WatcherSnapshot snapshotFor(WatcherKind kind, std::string org, Date at) {
    WatcherSnapshot s;
    s.kind = kind;
    s.org = std::move(org);
    s.generatedAt = at;
    s.headline = "headline";
    return s;
}

inline OrgAccess accessOf(std::string org, OrgAccess::State state, Date at) {
    OrgAccess a;
    a.org = std::move(org);
    a.state = state;
    a.checkedAt = at;
    return a;
}

// The open-at-login item in memory; `refusal` makes the next changes throw it.
class MemoryLoginItem : public LoginItem {
public:
    LoginItemStatus current = LoginItemStatus::notRegistered;
    // What registering leads to (the system may ask for approval first).
    LoginItemStatus onRegister = LoginItemStatus::enabled;
    // Stays in force until a test clears it, so it refuses each change and not just the next one.
    std::optional<std::string> refusal;
    // Mutable because status() is const yet has to count its calls.
    mutable int reads = 0;
    LoginItemStatus status() const override {
        ++reads;
        return current;
    }
    void registerItem() override {
        // Thrown before the status changes, so a refused change leaves the old one in place.
        if (refusal) throw LoginItemError(*refusal);
        current = onRegister;
    }
    void unregisterItem() override {
        if (refusal) throw LoginItemError(*refusal);
        current = LoginItemStatus::notRegistered;
    }
};

// No network here: every request fails at once as a host that cannot be
// found, so a sign-in a test starts never reaches GitHub.
class OfflineTransport final : public HTTPTransport {
public:
    HTTPResponse perform(const HTTPRequest&, std::stop_token) override {
        throw TransportError(TransportError::Code::cannotFindHost);
    }
};

// Owns what the model borrows, such as the defaults and the state its hooks write to, so the model
// must be destroyed before the other members.
class AppModelFixture : public ::testing::Test {
protected:
    ManualRuntime runtime;
    std::filesystem::path dir;
    std::shared_ptr<MemoryTokenStore> keychain = std::make_shared<MemoryTokenStore>();
    std::shared_ptr<MemoryLoginItem> loginItem = std::make_shared<MemoryLoginItem>();
    ScriptedEngines engines;
    std::unique_ptr<Defaults> defaults;
    std::vector<std::string> events;
    // Filled together with the events, so an index into one list fits the other.
    std::vector<JSON> eventProps;  // beside each of `events`
    std::vector<std::string> counters;
    std::vector<std::string> opened;
    std::vector<std::vector<ModelEngine::Alert>> posted;
    // Each client made from these options gets the offline transport; a test that needs answers
    // can replace it before make().
    GitHubClient::Options clientOptions = [] {
        GitHubClient::Options o;
        o.transport = std::make_shared<OfflineTransport>();
        return o;
    }();
    int widgetReloads = 0;
    int dockPolicies = 0;
    std::vector<Appearance> appearances;
    std::vector<std::string> approvals;
    std::vector<std::pair<OvellinSettings, OvellinSettings>> settingsEvents;
    // What the organization prompt returns. It is read when the prompt is asked, so it can be
    // changed while a model is running.
    std::optional<std::string> typedOrganization;
    std::vector<std::string> arguments{"/usr/bin/ovellin"};
    std::string build = "100";
    // Declared last and so destroyed first, even without the reset in the destructor.
    std::unique_ptr<AppModel> model;

    AppModelFixture() {
        // Process number and test name keep tests apart when several run at once.
        dir = std::filesystem::temp_directory_path() /
              ("ovellin-model-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier run with the same process number may have left.
        std::filesystem::remove_all(dir);
        // A parameterized test's name contains a slash, which makes this a nested path, so the
        // parents have to be created too.
        std::filesystem::create_directories(dir);
        defaults = std::make_unique<Defaults>(dir / "defaults.json");
        // Stands in as the executable whose path is handed to the model, so that there is a real
        // file there.
        std::ofstream(dir / "ovellin") << "binary";
    }
    ~AppModelFixture() override {
        model.reset();
        // The overload with an error code does not throw for a file it cannot remove, which in a
        // destructor would end the whole run.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Opens the folder anew on each call, so a test sees what was written to disk and not a
    // model's own copy.
    SharedStore store() const { return SharedStore(dir / "group"); }
    Date now() const { return runtime.wallNow(); }

    AppModel::Dependencies dependencies() {
        AppModel::Dependencies d;
        d.home.arguments = arguments;
        // A function and not a store, so the model opens the folder only when it asks; start-up
        // that stops at a bad argument leaves no folder behind.
        d.home.sharedStore = [this] { return store(); };
        d.home.tokenStore = keychain;
        // A plain pointer: the fixture keeps ownership, and a test can change the defaults between
        // two launches.
        d.home.defaults = defaults.get();
        d.home.executablePath = dir / "ovellin";
        d.home.buildNumber = build;
        d.home.processID = 4242;
        d.github.clientOptions = clientOptions;
        d.github.engineFactory = engines.factory();
        d.usage.track = [this](std::string_view event, JSON props) {
            events.emplace_back(event);
            eventProps.push_back(std::move(props));
        };
        d.usage.count = [this](std::string_view counter, Date) { counters.emplace_back(counter); };
        d.usage.settingsChangeEvents = [this](const OvellinSettings& a, const OvellinSettings& b) {
            settingsEvents.emplace_back(a, b);
        };
        d.desktop.openURL = [this](const URL& url) { opened.push_back(url.string()); };
        d.desktop.notify = [this](const std::vector<ModelEngine::Alert>& alerts) { posted.push_back(alerts); };
        d.desktop.notifyAccessApproved = [this](const std::string& org) { approvals.push_back(org); };
        d.desktop.reloadWidgets = [this] { ++widgetReloads; };
        d.desktop.setAppearance = [this](Appearance a) { appearances.push_back(a); };
        d.desktop.askOrganization = [this](const OrganizationPromptTexts&) { return typedOrganization; };
        d.desktop.loginItem = loginItem;
        return d;
    }

    // The model as a launch leaves it once the keychain answered.
    AppModel& make() {
        // The new model is complete before the old one is released, so a test of a second launch
        // resets the pointer first.
        model = std::make_unique<AppModel>(dependencies());
        // Set after construction, so the count covers calls made from here on.
        model->applyDockPolicy = [this] { ++dockPolicies; };
        runtime.runUntilIdle();
        return *model;
    }

    // A signed-in session of `org` in the store, with two snapshots, a snooze and an access result.
    void storeSession(const std::string& token, const std::string& org) {
        SharedStore s = store();
        OvellinSettings settings;
        settings.org = org;
        settings.knownOrgs = {org};
        s.save(settings);
        s.save(snapshotFor(WatcherKind::myActions, org, now()));
        s.save(snapshotFor(WatcherKind::security, org, now()));
        s.snooze("item-1", 3600, now());
        s.setSignedIn(true);
        s.saveCredentialDigest(tokenDigest(token));
    }

    // A signed-in model with its engine, watching `org`, as a finished sign-in leaves it.
    AppModel& signedIn(const std::string& org = "acme") {
        storeSession("tok", org);
        keychain->hold("tok");
        AppModel& m = make();
        m.start();
        // Has to come between start() and running the work: the launch sign-in would otherwise
        // fail on the offline transport and act on the model. Overtaken, its result no longer
        // counts, and token and engine are staged below.
        AppModelTestAccess::newSignInAttempt(m);  // the launch sign-in is overtaken
        runtime.runUntilIdle();
        AppModelTestAccess::set(m.token, std::string("tok"));
        AppModelTestAccess::startEngine(m);
        return m;
    }
    // The engine made last; calling this before any engine was made is undefined, since the list
    // is then empty.
    ScriptedEngine& currentEngine() { return *engines.made.back(); }
};

}  // namespace ovellin::testing
