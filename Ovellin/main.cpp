// Entry point of the Ovellin application: answers --help and --version
// without a display, checks what start-up depends on, hands links (or a
// request to reopen) to an already running copy, then runs the application
// delegate on the Qt event loop until it quits (also on SIGTERM, SIGINT and
// SIGHUP), and lets the delegate finish before the process ends.
#include <QApplication>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Ovellin/Services/UsageEvents.h"
#include "Ovellin/Shell/AllocatorArenas.h"
#include "Ovellin/Shell/AppDelegate.h"
#include "Ovellin/Shell/QuitSignals.h"
#include "Ovellin/Shell/SingleInstance.h"
#include "OvellinCore/Engine/SharedActivityTask.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/Store/SharedStore.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Runtime/Runtime.h"
#include "Platform/System/LoginItem.h"
#include "Platform/View/Qt/QtPoolThreads.h"
#include "Platform/View/Qt/X11DesktopStates.h"

using namespace ovellin;

namespace {

constexpr const char* usageText = "Usage: ovellin [options] [ovellin:link...]\n"
                                  "\n"
                                  "Watches a GitHub organization from the system tray.\n"
                                  "\n"
                                  "Options:\n"
                                  "  --help                 Show this help and exit.\n"
                                  "  --version              Show the version and exit.\n"
                                  "  --sample-data          Show made-up data for a made-up organization.\n"
                                  "  --launched-at-login    Set by the autostart entry: open no window at launch.\n"
                                  "  --ovellin-screenshot-store PATH\n"
                                  "                         Capture into PATH (an absolute path whose last part\n"
                                  "                         begins with .screenshot-capture.).\n"
                                  "\n"
                                  "Links of the ovellin: scheme are handed to the running copy.\n";

// The ovellin: links among the arguments. Options (and the value of the
// capture option) are the program's own; anything else is dropped and logged.
std::vector<std::string> linkArguments(const std::vector<std::string>& arguments) {
    static const Logger logger("app.ovellin", "Shell");
    std::vector<std::string> links;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--ovellin-screenshot-store") {
            ++i;
            continue;
        }
        if (argument.starts_with("--")) continue;
        if (argument.starts_with("ovellin:")) links.push_back(argument);
        else logger.notice("Ignored an argument that is not an ovellin: link.");
    }
    return links;
}

}  // namespace

int main(int argc, char* argv[]) {
    setUpAllocator();
    std::vector<std::string> arguments(argv, argv + argc);
    // Answered before anything needs a display.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == "--help" || arguments[i] == "-h") {
            std::cout << usageText;
            return 0;
        }
        if (arguments[i] == "--version") {
            std::cout << "Ovellin " << appVersionString() << '\n';
            return 0;
        }
    }

    // First of all: from here on a quit signal never ends the process
    // halfway through something.
    QuitSignals::install();

    // Nothing is opened, shown or written before these checks.
    std::optional<std::filesystem::path> captureStore;
    try {
        GitHubHosts::setCurrent(GitHubHosts::fromEnvironment());
        L10n::setTimeLocale(L10n::timeLocaleOf([](const char* name) { return std::getenv(name); }));
        captureStore = AppModel::screenshotStoreArgument(arguments);
    } catch (const std::exception& error) {
        std::cerr << "ovellin: " << error.what() << '\n';
        return 2;
    }

    // The desktop dashboard needs X11's window levels (XWayland under Wayland).
    view::preferX11OnWayland();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Ovellin");
    view::keepQtPoolThreads(Logger("app.ovellin", "Shell"));
    // Which copy runs on the store. Made before the engines' pool and the
    // runtime, so it goes after them: the store's lock is let go only once
    // no thread of this copy is left to write the store.
    const std::vector<std::string> links = linkArguments(arguments);
    const std::filesystem::path storeRoot = captureStore ? *captureStore
                                                         : SharedStore::containerDirectory().value_or("");
    const std::optional<std::filesystem::path> socketFolder = SingleInstance::socketFolder();
    SingleInstance instance(socketFolder ? SingleInstance::serverName(*socketFolder, storeRoot) : QString(),
                            storeRoot.empty() ? std::filesystem::path() : SingleInstance::storeLockFile(storeRoot));
    // The engines' shared loads run here. Made before the runtime, so it ends
    // after it: the runtime stops every task and joins the workers that run
    // the engines' passes, then this pool stops the loads and joins its
    // threads. No thread of the program runs on once main() returns and the
    // exit handlers free the statics.
    BackgroundPool enginePool(4);
    std::unique_ptr<Runtime> runtime = makeApplicationRuntime();
    Runtime::Installation installed(*runtime);
    // A quit signal ends whatever event loop runs; one that comes while the
    // launch is still under way ends the main loop as soon as it starts.
    bool quitRequested = false;
    QuitSignals quitSignals([&quitRequested](int) {
        quitRequested = true;
        QCoreApplication::exit(0);
    });

    // A second copy on the same store hands its links to the running one and exits.
    if (!instance.claim(links)) {
        if (instance.handedOver()) return 0;
        std::cerr << "ovellin: Ovellin already runs on this store and could not be reached; nothing was opened.\n";
        return 1;
    }
    // What writes of an earlier run that was killed halfway left behind.
    if (!storeRoot.empty()) SharedStore(storeRoot).removeAbandonedWrites();

    std::unique_ptr<AppDelegate> delegate;
    try {
        delegate = std::make_unique<AppDelegate>(AppDelegate::Services::standard(arguments, enginePool));
    } catch (const StartupError& error) {
        std::cerr << "ovellin: " << error.what() << '\n';
        return 2;
    }
    instance.onLink = [&delegate](const std::string& link) {
        if (delegate) delegate->open(link);
    };
    instance.onReopen = [&delegate] {
        if (delegate) delegate->applicationShouldHandleReopen();
    };
    delegate->applicationWillFinishLaunching();
    delegate->applicationDidFinishLaunching();
    delegate->open(links);

    const int status = quitRequested ? 0 : app.exec();
    // Links handed over from here on would never be opened: a copy started
    // now finds nobody listening and waits for the lock, which goes last.
    instance.stopListening();
    delegate->applicationWillTerminate();
    delegate.reset();
    return status;
}
