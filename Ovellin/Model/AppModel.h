// The application's one state object: settings, shown snapshots, sign-in,
// organization access, repository choices and sample-data mode, shown to
// the windows as read-only observed values. Its state in between sits in
// parts it owns (sign-in attempts, session generations, refresh loops, the
// settings hand-over). Lives on the main thread; asynchronous work runs as
// coroutines resumed there and drops late results by generation counters.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Ovellin/Model/ModelEngine.h"
#include "Ovellin/Model/ModelValue.h"
#include "Ovellin/Model/RefreshLoops.h"
#include "Ovellin/Model/SessionGenerations.h"
#include "Ovellin/Model/SettingsHandOver.h"
#include "Ovellin/Model/SettingsSaver.h"
#include "Ovellin/Model/SignInAttempts.h"
#include "Ovellin/Services/TokenKeychain.h"
#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/GitHub/GitHubClient.h"
#include "OvellinCore/GitHub/RateTracker.h"
#include "OvellinCore/Model/OrgAccess.h"
#include "OvellinCore/Model/RepoSummary.h"
#include "OvellinCore/Model/Settings.h"
#include "OvellinCore/Model/Snapshot.h"
#include "OvellinCore/Store/SharedStore.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Runtime/Observable.h"
#include "Platform/Runtime/Task.h"
#include "Platform/System/Defaults.h"
#include "Platform/System/LoginItem.h"

namespace ovellin {

// One organization the user may choose; identified by `login`.
struct OrgChoice {
    std::string login;
    std::optional<std::string> name;
    friend bool operator==(const OrgChoice&, const OrgChoice&) = default;
    friend auto operator<=>(const OrgChoice&, const OrgChoice&) = default;
};

// Start-up cannot go on (an unusable capture-store argument); nothing was
// opened or written. what() is the message for the user.
class StartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Texts of the prompt for an organization that is not listed.
struct OrganizationPromptTexts {
    std::string title;
    std::string message;
    std::string placeholder;
    std::string acceptButton;
    std::string cancelButton;
};

// What a problem the model shows is about. The model recognises its
// problems by kind, never by their (translated) texts.
enum class ProblemKind {
    settingsNotSaved,      // the settings file could not be written
    tokenRefusedAtLaunch,  // GitHub refused the saved token: signed out
    tokenNotRemoved,       // signed out, but the keychain kept the token
};

// The snapshots on show by kind; equal when every snapshot codes the same.
struct SnapshotMap : std::map<WatcherKind, WatcherSnapshot> {
    using std::map<WatcherKind, WatcherSnapshot>::map;
    SnapshotMap() = default;
    SnapshotMap(std::map<WatcherKind, WatcherSnapshot> other) : std::map<WatcherKind, WatcherSnapshot>(std::move(other)) {}
    friend bool operator==(const SnapshotMap& a, const SnapshotMap& b);
};

class AppModel {
public:
    using TaskHandle = SharedTask<void>;

    // Everything of the platform the model reaches, so tests can stand in,
    // in four parts by what the model wants of it.
    struct Dependencies {
        // Where the model keeps its state and which running copy of the
        // program it is.
        struct Home {
            std::vector<std::string> arguments;  // the process arguments, executable first
            std::function<SharedStore()> sharedStore = [] { return SharedStore::shared(); };
            std::shared_ptr<TokenStore> tokenStore;  // none: the system keychain
            Defaults* defaults = nullptr;            // the user's defaults (install record); none: not kept
            // The installed executable, whose birth time dates this copy.
            std::filesystem::path executablePath;
            std::string buildNumber;
            long processID = 0;
        };
        // How the model talks to GitHub.
        struct GitHub {
            // How a signed-in account's GitHub client is built (its address is
            // GitHubHosts::current().api); the application leaves it empty.
            // Clocks left empty are the runtime's: a limit's hold is timed on
            // its timers' clock, which goes on while the computer sleeps.
            GitHubClient::Options clientOptions;
            ModelEngineFactory engineFactory;
            // The OAuth client id the access guidance links to; nothing: the build's own (githubClientID).
            std::optional<std::string> oauthClientID;
        };
        // What the model reports of its use.
        struct Usage {
            // Usage events and the settings-change events.
            std::function<void(std::string_view event, JSON props)> track;
            // Per-day usage counters ("snoozes", "widget_opens", "item_opens", ...).
            std::function<void(std::string_view counter, Date at)> count;
            std::function<void(const OvellinSettings& before, const OvellinSettings& after)> settingsChangeEvents;
        };
        // What the model asks of the desktop.
        struct Desktop {
            // Hands an address to the system (the default browser).
            std::function<void(const URL&)> openURL;
            // Posts the new alerts of a refresh.
            std::function<void(const std::vector<ModelEngine::Alert>&)> notify;
            std::function<void(const std::string& org)> notifyAccessApproved;
            std::function<void()> requestNotificationPermission;
            std::function<void()> reloadWidgets;
            std::function<void(Appearance)> setAppearance;
            std::function<void()> updateDesktop;  // the desktop dashboard picks up the settings
            // Asks for an organization login; nothing when cancelled.
            std::function<std::optional<std::string>(const OrganizationPromptTexts&)> askOrganization;
            // The application's open-at-login item; none: the XDG autostart entry of `Home::executablePath`.
            std::shared_ptr<LoginItem> loginItem;
        };

        Home home;
        GitHub github;
        Usage usage;
        Desktop desktop;
    };

    // Throws StartupError for an unusable capture-store argument.
    explicit AppModel(Dependencies dependencies);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // MARK: Fields

    // The capture directory of "--ovellin-screenshot-store"; set first: the store depends on it.
    const std::optional<std::filesystem::path> screenshotStoreRoot;
    const SharedStore store;

    const OvellinSettings& settings() const { return settings_.get(); }
    // Stores `value` and carries the change to everything that depends on it.
    void setSettings(OvellinSettings value);
    // The settings file is written off the main thread, once the changes
    // pause for settingsWritePause seconds; this waits until it holds the
    // current settings and reports a failure as the problem (and logs it).
    void flushSettings();
    // Starts writing the current settings without waiting for the pause
    // (the settings window closed); the outcome is told as for any write.
    void writeSettingsNow();
    static constexpr double settingsWritePause = 0.5;
    // Changes members in place; the same as assigning the changed whole.
    template <class F>
    void updateSettings(F&& change) {
        OvellinSettings copy = settings_.get();
        change(copy);
        setSettings(std::move(copy));
    }
    ModelValue<OvellinSettings>& settingsObservable() { return settings_; }

    // The observed values the windows read; only the model changes them.
    ModelValue<SnapshotMap> snapshots;
    ModelValue<std::set<std::string>> snoozed;
    ModelValue<std::optional<std::string>> token;
    ModelValue<std::optional<std::string>> login;
    ModelValue<std::vector<OrgChoice>> orgs;
    ModelValue<RateStatus> rate;
    ModelValue<std::set<Tier>> refreshing;
    ModelValue<std::map<Tier, Date>> lastRefresh;
    ModelValue<std::optional<std::string>> authError;
    ModelValue<std::optional<OrgAccess>> access;
    ModelValue<bool> checkingAccess{false};
    ModelValue<std::vector<RepoSummary>> repoChoices;
    ModelValue<std::string> repoChoicesOrg;
    ModelValue<bool> loadingRepos{false};
    ModelValue<std::optional<std::string>> repoLoadError;
    ModelValue<bool> preferTokenSignIn{false};
    ModelValue<std::shared_ptr<ModelEngine>> engine;
    ModelValue<bool> needsOrgChoice{false};
    ModelValue<bool> isDemo{false};
    ModelValue<LoginItemStatus> loginItemStatus{LoginItemStatus::notRegistered};

    // The windows the shell opens for the model; the shell sets them.
    std::function<void()> showOnboarding = [] {};
    std::function<void()> showSettings = [] {};
    std::function<void()> closeSettings = [] {};
    std::function<void(WatcherKind)> showAll = [](WatcherKind) {};
    std::function<void()> applyDockPolicy = [] {};
    // For the keyboard: the desktop dashboard, or the placed widgets, come
    // above the other windows with the focus in them.
    std::function<void()> showDashboard = [] {};
    std::function<void()> showWidgets = [] {};
    // Whether any widget is placed on the desktop.
    std::function<bool()> widgetsPlaced = [] { return false; };

    // The keychain could not be read (locked, or no Secret Service yet): the
    // stored session is kept and reading is tried again.
    ModelValue<bool> keychainUnavailable{false};
    // Whether the keychain held a token when the launch read it; nothing
    // until it answered. False when the launch reads no keychain (screenshot
    // mode, sample data) or the keychain could not be read.
    ModelValue<std::optional<bool>> keychainHeldTokenAtLaunch;
    // The last failure the user must hear of that belongs to no sign-in
    // (a settings file that could not be saved, a token that could not be
    // removed at sign-out). Its kind is problemKind().
    ModelValue<std::optional<std::string>> problem;
    // The kind of `problem`; nothing while none is shown.
    std::optional<ProblemKind> problemKind() const { return problemKind_; }

    // MARK: State and start-up

    void start();
    void startSampleData();
    bool canRestoreSession() const;
    bool accessBlocksCurrentOrg() const;
    bool needsSetup() const;
    // True when this copy was installed afresh: no install record yet, or the
    // same build whose executable was born at another time (re-copied).
    // On Linux the birth time is the statx birth time of the installed
    // executable (the modification time where the file system keeps none).
    bool isFreshCopy();
    // Reads the keychain again after it was unavailable, at the user's
    // request: a locked keychain may ask to be unlocked. The retry every
    // minute reads it without asking.
    void retryKeychain();
    // The capture directory of "--ovellin-screenshot-store" in `arguments`,
    // or nothing; throws StartupError when the option is unusable. Lets the
    // shell check it before it opens or writes anything.
    static std::optional<std::filesystem::path> screenshotStoreArgument(const std::vector<std::string>& arguments);

    // MARK: Sign-in

    Task<> signIn(std::string token, bool interactive, int generation);
    // The retry reads the keychain to see that it still holds the launch
    // token; it asks to unlock a locked keychain only when `prompt` allows
    // it (a retry the user asked for), and otherwise tries again a minute later.
    void scheduleSavedSessionRetry(double after, KeychainPrompt prompt = KeychainPrompt::never);
    // A sign-in attempt a window runs itself (device flow, pasted token):
    // its generation, overtaken by any later attempt, sign-out or sample data.
    int beginSignInAttempt() { return attempts_.begin(); }
    // The generation of the newest sign-in attempt.
    int currentSignInAttempt() const { return attempts_.current(); }
    // Whether the token way of signing in was asked for; true once per wish.
    bool takeTokenSignInPreference() {
        if (!preferTokenSignIn.get()) return false;
        preferTokenSignIn.set(false);
        return true;
    }
    // The "result" of a failed "sign_in_finished": "unauthorized", "github_error",
    // "network" (no HTTP answer) or "failed".
    static std::string authFailureResult(std::exception_ptr error);

    // MARK: Settings

    void applySettings(const OvellinSettings& previous);
    void applyAppearance();
    void rememberOrg(const std::string& orgLogin);

    // MARK: Organization, access and engine lifecycle

    void clearOrgSelection();
    void resetToSignedOut();
    void invalidateSession();
    Task<> checkAccessAndStart();
    void scheduleAccessRecheck();
    void selectOrg(const std::string& login);
    void signOut();
    void leaveSampleData();
    void watchOtherOrganization();
    void mergeKnownOrgs();
    Task<> loadRepoChoices(bool force);
    bool isCurrent(int session, const std::shared_ptr<ModelEngine>& engine, const std::string& org) const;
    // The login in a typed organization text (a bare login or its GitHub
    // address), or nothing when it is not a GitHub login.
    static std::optional<std::string> cleanedOrganizationLogin(std::string_view typed);
    static OrganizationPromptTexts organizationPromptTexts();

    // MARK: Access guidance

    // Whether the token is one GitHub issued to an OAuth app (prefix "gho_").
    bool hasOAuthAppToken() const;
    // The signed-in user's GitHub page of this application's OAuth app;
    // nothing without an OAuth-app token or without a client id.
    std::optional<URL> oauthAppSettingsURL() const;
    // Signs out and opens the first-run window on the personal-access-token method.
    void useTokenInstead();
    // Clears the chosen organization and opens the first-run window to choose another.
    void watchDifferentOrg();
    // Records a usage event of the views.
    void recordUsage(std::string_view event, JSON props);

    // MARK: Snoozes, visible snapshots, links and login item

    // The snapshot of `kind` without the snoozed items; nothing when none is shown.
    std::optional<WatcherSnapshot> visibleSnapshot(WatcherKind kind) const;
    // Visible items of myActions at notice severity or above.
    int myActionsAlertCount() const;
    void snooze(const WatchItem& item, double hours);
    void clearSnoozes();
    // Reads the snoozes still running from the store (snoozes end between refreshes).
    void reloadSnoozes();
    // Every address the application is asked to open: its own links and item
    // addresses. Only https addresses reach the browser.
    void handle(const URL& url);
    void setOpenAtLogin(bool on);

    // MARK: Refresh loops

    void startLoops();
    void stopLoops();
    Task<> refresh(Tier tier, bool force);
    // The manual refresh (also after a wake, which never asks to unlock the keychain).
    void refreshNow(KeychainPrompt prompt = KeychainPrompt::allowed);
    // The last step of a refresh that marked `tier` in flight with `generation`.
    void finishRefresh(Tier tier, int generation);
    void refreshLoginItemStatus();
    // The shell calls these when the application becomes active and when the system wakes.
    void applicationDidBecomeActive();
    void systemDidWake();

    // The store's file that says the user signed out: a token still in the
    // keychain must not sign in. Written before the token is deleted and
    // removed once it is gone, so it also holds when the keychain refuses.
    static constexpr const char* signedOutMarkFile = "signed-out.json";
    // What the window says after GitHub refused the saved token at launch.
    static std::string tokenRefusedAtLaunchText();

private:
    friend class AppModelTestAccess;

    void orgChanged();
    // `clearStored`: the stored results may hold some of the old scope.
    void watchScopeChanged(bool clearStored);
    Task<> repositoryRefresh(int session, int data);
    Task<> tierLoop(Tier tier, std::weak_ptr<bool> alive);
    // Runs `tier` again at `at`, as a periodic pass, while the loops run.
    void scheduleLimitRetry(Tier tier, Date at);
    // The cards of `tier` that name its retry at `from` name `to` instead.
    void moveLimitRetryShown(Tier tier, Date from, Date to);
    LoginItem& loginItem();
    void count(std::string_view counter);
    // Runs the engine factory's engine for `client`'s session in place of
    // the one running, which the caller retires.
    void startEngine(std::shared_ptr<GitHubClient> client);
    // Retires the running engine; none runs after.
    void stopEngine();
    void retireEngine(std::shared_ptr<ModelEngine> old);
    void startAccessCheck();
    void discardStoredSession();
    Task<> readKeychainAtLaunch();
    // The token store's answer; a store that fails reads as unavailable.
    Task<TokenRead> readStoredToken(KeychainPrompt prompt);
    Task<> readKeychainAgain(KeychainPrompt prompt);
    bool adoptKeychainRead(const TokenRead& read);
    void showStoredSession();
    void showLaunchToken();
    void continueLaunch();
    void chooseLaunchSession();
    void scheduleKeychainRetry();
    // Deletes the token in the background, the signed-out mark first.
    void forgetStoredToken(KeychainPrompt prompt, bool tellUser);
    void signOutWith(KeychainPrompt prompt);
    // Shows `text` as the problem of `kind`.
    void showProblem(ProblemKind kind, std::string text);
    // Clears the problem on show when it is of one of `kinds`.
    void clearProblem(std::initializer_list<ProblemKind> kinds);
    // Whether the problem on show tells of a sign-out.
    bool showsSignOutProblem() const;
    // Queues `value` for the settings file; the outcome is told later.
    void saveSettings(const OvellinSettings& value);
    // Shows or clears the settings problem for the newest finished save.
    void reportSettingsSaved();
    void writeReadyFiles();
    void track(std::string_view event, JSON props);
    void reloadWidgets();
    Date now() const;

    Dependencies deps_;
    ModelValue<OvellinSettings> settings_;
    std::optional<ProblemKind> problemKind_;
    // The parts the model is made of, each keeping its own state.
    SignInAttempts attempts_;
    SessionGenerations generations_;
    RefreshLoops loops_;
    SettingsHandOver handOver_;
    // The watch generation a scope change wrote, until a hand-over gives it
    // to the engine: till then nothing computed under it can be stored.
    std::optional<std::uint64_t> generationNotHandedOver_;
    std::optional<bool> freshCopy_;
    bool started_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    // Declared last, so it goes first: it writes what is still queued
    // while the store stands.
    std::unique_ptr<SettingsSaver> saver_;
};

}  // namespace ovellin
