// Entry point of the Ovellin application: checks what start-up depends on,
// hands links to an already running copy, then runs the application
// delegate on the Qt event loop until it quits (also on SIGTERM, SIGINT and
// SIGHUP), and lets the delegate finish before the process ends.
#include <QApplication>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "Ovellin/Dashboard/X11DesktopStates.h"
#include "Ovellin/Shell/AppDelegate.h"
#include "Ovellin/Shell/QuitSignals.h"
#include "Ovellin/Shell/SingleInstance.h"
#include "OvellinCore/Model/GitHubHosts.h"
#include "OvellinCore/Store/SharedStore.h"
#include "Platform/Runtime/Runtime.h"

using namespace ovellin;

int main(int argc, char* argv[]) {
    // First of all: from here on a quit signal never ends the process
    // halfway through something.
    QuitSignals::install();
    std::vector<std::string> arguments(argv, argv + argc);

    // Nothing is opened, shown or written before these checks.
    std::optional<std::filesystem::path> captureStore;
    try {
        GitHubHosts::setCurrent(GitHubHosts::fromEnvironment());
        captureStore = AppModel::screenshotStoreArgument(arguments);
    } catch (const std::exception& error) {
        std::cerr << "ovellin: " << error.what() << '\n';
        return 2;
    }

    // The desktop dashboard needs X11's window levels (XWayland under Wayland).
    preferX11OnWayland();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Ovellin");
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
    std::vector<std::string> links;
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (arguments[i].starts_with("ovellin:")) links.push_back(arguments[i]);
    const std::filesystem::path storeRoot = captureStore ? *captureStore : SharedStore::containerDirectory().value_or("");
    const std::optional<std::filesystem::path> socketFolder = SingleInstance::socketFolder();
    SingleInstance instance(socketFolder ? SingleInstance::serverName(*socketFolder, storeRoot) : QString());
    if (!instance.claim(links)) return 0;

    std::unique_ptr<AppDelegate> delegate;
    try {
        delegate = std::make_unique<AppDelegate>(AppDelegate::Services::standard(arguments));
    } catch (const StartupError& error) {
        std::cerr << "ovellin: " << error.what() << '\n';
        return 2;
    }
    instance.onLink = [&delegate](const std::string& link) {
        if (delegate) delegate->open(link);
    };
    delegate->applicationDidFinishLaunching();
    for (const std::string& link : links) delegate->open(link);

    const int status = quitRequested ? 0 : app.exec();
    delegate->applicationWillTerminate();
    delegate.reset();
    return status;
}
