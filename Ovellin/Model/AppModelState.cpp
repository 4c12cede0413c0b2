// The model's fields, its initialisation from the store and the keychain,
// start-up, sample-data mode and the small predicates the views read.
#include <fcntl.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <fstream>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Services/CredentialDigest.h"
#include "OvellinCore/Model/DemoData.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Log.h"

namespace ovellin {

namespace {

const Logger& modelLog() {
    static const Logger logger("app.ovellin", "AppModel");
    return logger;
}

// The capture directory of "--ovellin-screenshot-store", checked before
// anything is opened or written.
std::optional<std::filesystem::path> screenshotStore(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] != "--ovellin-screenshot-store") continue;
        if (i + 1 >= arguments.size() || !std::filesystem::path(arguments[i + 1]).is_absolute())
            throw StartupError("--ovellin-screenshot-store requires an absolute path");
        std::filesystem::path root = std::filesystem::path(arguments[i + 1]).lexically_normal();
        std::string last = root.filename().string();
        if (last.empty()) last = root.parent_path().filename().string();  // a trailing slash
        if (!last.starts_with(".screenshot-capture."))
            throw StartupError("Screenshot store must be a temporary capture directory");
        return root;
    }
    return std::nullopt;
}

// Seconds since 1970 at which the file was born; its modification time on
// file systems that keep no birth time; 0 when it cannot be read.
double birthTime(const std::filesystem::path& file) {
    if (file.empty()) return 0;
    struct statx info {};
    if (statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return 0;
    if (info.stx_mask & STATX_BTIME) return double(info.stx_btime.tv_sec) + info.stx_btime.tv_nsec / 1e9;
    return double(info.stx_mtime.tv_sec) + info.stx_mtime.tv_nsec / 1e9;
}

bool writeAtomically(const std::filesystem::path& file, std::string_view content) {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(content.data(), std::streamsize(content.size()));
        out.flush();
        if (!out) return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    if (error) std::filesystem::remove(temporary, error);
    return !error;
}

}  // namespace

bool operator==(const SnapshotMap& a, const SnapshotMap& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || !(i->second.encode() == j->second.encode())) return false;
    return true;
}

std::optional<std::filesystem::path> AppModel::screenshotStoreArgument(const std::vector<std::string>& arguments) {
    return screenshotStore(arguments);
}

AppModel::AppModel(Dependencies dependencies)
    // The capture-store option is judged before any store is opened.
    : screenshotStoreRoot(screenshotStore(dependencies.home.arguments)),
      store(screenshotStoreRoot ? SharedStore(*screenshotStoreRoot) : dependencies.home.sharedStore()),
      deps_(std::move(dependencies)) {
    if (!deps_.home.tokenStore) deps_.home.tokenStore = systemTokenStore();
    const bool readsKeychain = !screenshotStoreRoot && !store.isDemo();
    // Sample data runs without an account: a token still in the keychain goes.
    if (!screenshotStoreRoot && store.isDemo()) forgetStoredToken(KeychainPrompt::never, false);
    // Until the keychain answers, the stored session is on show as it is.
    showStoredSession();
    refreshLoginItemStatus();
    if (readsKeychain) {
        std::weak_ptr<bool> alive = alive_;
        spawn([this, alive]() -> Task<> {
            if (!alive.expired()) co_await readKeychainAtLaunch();
        });
    } else {
        attempts_.setLaunchRead(SignInAttempts::LaunchRead::adopted);
        keychainHeldTokenAtLaunch.set(false);
    }
}

AppModel::~AppModel() { *alive_ = false; }

// The launch's read of the keychain, off the main thread. Launching is the
// user's doing, so a locked keychain may ask once to be unlocked.
Task<> AppModel::readKeychainAtLaunch() {
    std::weak_ptr<bool> alive = alive_;
    const int attempt = attempts_.current();
    const TokenRead read = co_await readStoredToken(KeychainPrompt::allowed);
    if (alive.expired()) co_return;
    if (attempts_.current() != attempt || isDemo.get() || engine.get()) {
        // A sign-in, a sign-out or sample data came first and decided the session.
        attempts_.setLaunchRead(SignInAttempts::LaunchRead::overtaken);
    } else {
        if (adoptKeychainRead(read)) showStoredSession();
        showLaunchToken();
        attempts_.setLaunchRead(SignInAttempts::LaunchRead::adopted);
        if (started_) continueLaunch();
    }
    keychainHeldTokenAtLaunch.set(read.value().has_value());
}

Task<TokenRead> AppModel::readStoredToken(KeychainPrompt prompt) {
    try {
        TokenRead read = co_await deps_.home.tokenStore->read(prompt);
        if (read.outcome == TokenRead::Outcome::token) Logger::learnSecret(read.token);
        co_return read;
    } catch (const std::exception& error) {
        modelLog().warning(std::string("The keychain read failed: ") + error.what());
    } catch (...) {
        modelLog().warning("The keychain read failed.");
    }
    co_return TokenRead{TokenRead::Outcome::unavailable, "", KeychainStatus::internalError};
}

// The stored session as the store holds it now; no settings application runs.
void AppModel::showStoredSession() {
    OvellinSettings stored = store.settings();
    settings_.set(stored);
    std::map<WatcherKind, WatcherSnapshot> shown;
    const bool demo = store.isDemo();
    for (auto& [kind, snapshot] : store.allSnapshots())
        if (demo || snapshot.org == stored.org) shown.emplace(kind, snapshot);
    snapshots.set(std::move(shown));
    snoozed.set(store.activeSnoozeIDs(now()));
    access.set(store.access());
}

// The launch token, shown as signed in while the stored session is its own.
void AppModel::showLaunchToken() {
    const std::optional<std::string>& launchToken = attempts_.launchToken();
    attempts_.allowRestore(launchToken.has_value());
    if (launchToken && store.credentialDigest() == tokenDigest(*launchToken)) token.set(launchToken);
}

// What the keychain said at launch (or on a read after it was unavailable);
// true when the stored session was discarded.
bool AppModel::adoptKeychainRead(const TokenRead& read) {
    if (read.outcome == TokenRead::Outcome::unavailable) {
        // A locked keychain says nothing about the stored session: keep it.
        modelLog().warning("The keychain is unavailable; keeping the stored session and trying again.");
        keychainUnavailable.set(true);
        attempts_.setLaunchToken(std::nullopt);
        return false;
    }
    keychainUnavailable.set(false);
    std::optional<std::string> found = read.value();
    if (found && !store.root().empty() && std::filesystem::exists(store.root() / signedOutMarkFile)) {
        // The user signed out (or chose sample data), but the token could not be removed then.
        modelLog().notice("The keychain still holds the credential of a sign-out; it is not used and is removed now.");
        forgetStoredToken(KeychainPrompt::never, false);
        found.reset();
    }
    const std::optional<std::string> digest = store.credentialDigest();
    const bool discard = !found || !digest || *digest != tokenDigest(*found);
    if (discard) discardStoredSession();
    attempts_.setLaunchToken(found);
    return discard;
}

void AppModel::forgetStoredToken(KeychainPrompt prompt, bool tellUser) {
    // The mark first: it holds at the next launch even when the keychain
    // refuses or the program ends before the keychain answers.
    try {
        store.write(JSON(JSON::Object()), signedOutMarkFile);
    } catch (const std::exception& error) {
        // The delete below still runs; only a refused delete would then go unremembered.
        modelLog().error(std::string("Could not record the sign-out: ") + error.what());
    } catch (...) {
        modelLog().error("Could not record the sign-out.");
    }
    // The delete goes on when the model is gone first (the program quits
    // right after a sign-out), so it holds the token store itself.
    std::weak_ptr<bool> alive = alive_;
    std::shared_ptr<TokenStore> tokens = deps_.home.tokenStore;
    spawn([this, alive, tokens, prompt, tellUser]() -> Task<> {
        bool removed = false;
        try {
            removed = co_await tokens->deleteItem(prompt);
        } catch (const std::exception& error) {
            modelLog().error(std::string("The keychain delete failed: ") + error.what());
        } catch (...) {
            modelLog().error("The keychain delete failed.");
        }
        if (alive.expired()) co_return;
        if (removed) {
            std::error_code ignored;
            std::filesystem::remove(store.root() / signedOutMarkFile, ignored);
            co_return;
        }
        modelLog().error("The keychain refused to delete the stored credential; it will not be used to sign in.");
        if (tellUser && !showsSignOutProblem()) {
            std::string text = L10n::text(
                "Signed out, but the token could not be removed from the keyring. Unlock the keyring to remove it.",
                "Error: sign-out could not delete the stored GitHub token");
            showProblem(ProblemKind::tokenNotRemoved, std::move(text));
        }
    });
}

void AppModel::discardStoredSession() {
    store.bumpWatchGeneration();
    store.clearSnapshots();
    try {
        store.clearSnoozes();
    } catch (const std::exception& error) {
        // The session is discarded all the same; old snoozes only hide items.
        modelLog().error(std::string("Could not clear the snoozes: ") + error.what());
    }
    store.setSignedIn(false);
    store.clearCredentialDigest();
    // Behind any value still queued, never overtaken by one; written now,
    // since the stored session is read back from the file next.
    OvellinSettings discarded = settings();
    discarded.org.clear();
    discarded.knownOrgs.clear();
    saveSettings(discarded);
    flushSettings();
}

void AppModel::start() {
    if (started_) return;
    started_ = true;
    applyAppearance();
    if (deps_.desktop.updateDesktop) deps_.desktop.updateDesktop();
    if (screenshotStoreRoot) {
        startSampleData();
        if (store.isDemo() && store.allSnapshots().size() == WatcherKinds::allCases().size()) writeReadyFiles();
        return;
    }
    if (deps_.desktop.requestNotificationPermission) deps_.desktop.requestNotificationPermission();
    isFreshCopy();
    // Otherwise the launch goes on when the keychain answers.
    if (attempts_.launchRead() == SignInAttempts::LaunchRead::adopted) continueLaunch();
}

void AppModel::continueLaunch() {
    if (keychainUnavailable.get()) {
        // Nothing is decided until the keychain answers; the stored state stays on show.
        scheduleKeychainRetry();
        return;
    }
    chooseLaunchSession();
}

void AppModel::chooseLaunchSession() {
    if (const std::optional<std::string>& launchToken = attempts_.launchToken()) {
        const int generation = attempts_.begin();
        spawn([this, token = *launchToken, generation]() -> Task<> { co_await signIn(token, false, generation); });
        return;
    }
    clearOrgSelection();
    if (store.isDemo() && !isFreshCopy()) startSampleData();
    else resetToSignedOut();
}

// Every minute while the keychain is unavailable, without asking the user:
// only a launch or a retry the user asks for may raise the unlock prompt.
void AppModel::scheduleKeychainRetry() {
    attempts_.cancelKeychainRetry();
    std::weak_ptr<bool> alive = alive_;
    attempts_.setKeychainRetry(spawn([this, alive]() -> Task<> {
        if (!co_await pauseFor(60) || alive.expired()) co_return;
        co_await readKeychainAgain(KeychainPrompt::never);
    }));
}

void AppModel::retryKeychain() {
    std::weak_ptr<bool> alive = alive_;
    spawn([this, alive]() -> Task<> {
        if (!alive.expired()) co_await readKeychainAgain(KeychainPrompt::allowed);
    });
}

Task<> AppModel::readKeychainAgain(KeychainPrompt prompt) {
    if (!keychainUnavailable.get() || isDemo.get() || screenshotStoreRoot) co_return;
    if (engine.get()) {
        // Signed in meanwhile: that session is the one to keep.
        keychainUnavailable.set(false);
        attempts_.cancelKeychainRetry();
        co_return;
    }
    std::weak_ptr<bool> alive = alive_;
    const int attempt = attempts_.current();
    const TokenRead read = co_await readStoredToken(prompt);
    if (alive.expired() || (co_await currentStopToken()).stop_requested()) co_return;
    // Another read, a sign-in, a sign-out or sample data decided meanwhile.
    if (!keychainUnavailable.get() || attempts_.current() != attempt || isDemo.get() || engine.get()) co_return;
    const bool discarded = adoptKeychainRead(read);
    if (keychainUnavailable.get()) {
        scheduleKeychainRetry();
        co_return;
    }
    attempts_.cancelKeychainRetry();
    // As at launch, now that the keychain answered.
    if (discarded) showStoredSession();
    showLaunchToken();
    if (started_) chooseLaunchSession();
}

void AppModel::writeReadyFiles() {
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, deps_.home.processID);
    if (error != std::errc()) return;
    if (!writeAtomically(*screenshotStoreRoot / "capture.pid", std::string_view(digits, std::size_t(end - digits))))
        return;
    writeAtomically(*screenshotStoreRoot / "ready", "");
}

bool AppModel::isFreshCopy() {
    if (freshCopy_) return *freshCopy_;
    const std::string build = deps_.home.buildNumber;
    const double created = birthTime(deps_.home.executablePath);
    std::optional<std::string> previousBuild;
    double previousCreated = 0;
    if (deps_.home.defaults) {
        previousBuild = deps_.home.defaults->string("installBuild");
        previousCreated = deps_.home.defaults->doubleValue("installCreated").value_or(0);
        deps_.home.defaults->setString("installBuild", build);
        deps_.home.defaults->setDouble("installCreated", created);
    }
    if (!previousBuild) freshCopy_ = true;
    else if (*previousBuild != build) freshCopy_ = false;
    else freshCopy_ = std::fabs(previousCreated - created) > 1.0;
    return *freshCopy_;
}

void AppModel::startSampleData() {
    const bool fresh = !isDemo.get() && !store.isDemo();
    attempts_.endAll();
    stopLoops();
    generations_.cancelRecheck();
    attempts_.cancelKeychainRetry();
    store.bumpWatchGeneration();
    stopEngine();
    invalidateSession();
    access.set(std::nullopt);
    if (fresh) {
        // Sample data runs without an account, so leaving it is a real
        // sign-out: the token goes (the mark keeps it unused should the
        // keychain refuse).
        if (!screenshotStoreRoot) forgetStoredToken(KeychainPrompt::never, false);
        try {
            store.clearSnoozes();
        } catch (const std::exception& error) {
            modelLog().error(std::string("Could not clear the snoozes: ") + error.what());
        }
        snoozed.set({});
    }
    token.set(std::nullopt);
    login.set(std::nullopt);
    authError.set(std::nullopt);
    orgs.set({});
    needsOrgChoice.set(false);
    clearOrgSelection();
    store.clearCredentialDigest();
    const Date at = now();
    store.startDemo(at);
    snapshots.set(DemoData::snapshots(at));
    lastRefresh.set({});
    isDemo.set(true);
    reloadWidgets();
}

bool AppModel::canRestoreSession() const {
    return attempts_.mayRestoreLaunchToken() && attempts_.launchToken() && !engine.get() && !isDemo.get();
}

bool AppModel::accessBlocksCurrentOrg() const {
    const auto& result = access.get();
    return result && result->isBlocking() && result->org == settings().org;
}

bool AppModel::needsSetup() const { return !token.get() || settings().org.empty() || needsOrgChoice.get(); }

void AppModel::startEngine(std::shared_ptr<GitHubClient> client) {
    // A new engine checks its settings against the file: the file first.
    flushSettings();
    // A new engine takes the stored generation as it starts.
    generationNotHandedOver_.reset();
    engine.set(deps_.github.engineFactory(std::move(client), store, settings()));
}

void AppModel::stopEngine() {
    retireEngine(engine.get());
    engine.set(nullptr);
}

void AppModel::retireEngine(std::shared_ptr<ModelEngine> old) {
    if (!old) return;
    spawn([old]() -> Task<> { co_await old->invalidate(); });
}

void AppModel::track(std::string_view event, JSON props) {
    if (deps_.usage.track) deps_.usage.track(event, std::move(props));
}

void AppModel::reloadWidgets() {
    if (deps_.desktop.reloadWidgets) deps_.desktop.reloadWidgets();
}

Date AppModel::now() const { return Runtime::current().wallNow(); }

}  // namespace ovellin
