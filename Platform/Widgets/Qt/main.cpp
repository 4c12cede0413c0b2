// Entry point of ovellin-widgets, the widget host: loads the widget
// plug-in, keeps the widgets the user placed in small desktop windows,
// reloads them at their timelines' dates and on request (the application's,
// over the session bus, or a button's), and hands their links to the
// application. Also places a widget from the command line, and draws one
// widget into a PNG file without a screen (--render).
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Log.h"
#include "Platform/View/Qt/QtPoolThreads.h"
#include "Platform/View/Qt/ScreenWorkArea.h"
#include "Platform/View/Qt/X11DesktopStates.h"
#include "Platform/View/Style/StyleTable.h"
#include "Platform/Widgets/PlacedWidgets.h"
#include "Platform/Widgets/Qt/WidgetHost.h"
#include "Platform/Widgets/Qt/WidgetPlugin.h"
#include "Platform/Widgets/Qt/WidgetReloadChannel.h"
#include "Platform/Widgets/Qt/WidgetRender.h"
#include "Platform/Widgets/Qt/WidgetWindow.h"

namespace {

namespace host = ovellin::widgethost;

// Goes to standard output for --help, followed by the plug-in's gallery, and to standard error
// after a bad option. An option added here also needs its branch in parseHostOptions, since the
// two lists are kept apart.
constexpr const char* hostUsageText =
    "Usage: ovellin-widgets [options]\n"
    "\n"
    "Shows Ovellin's desktop widgets. Without options it draws the placed widgets\n"
    "until the last one is removed.\n"
    "\n"
    "Options:\n"
    "  --help                 Show this help, the widget's families and parameters, and exit.\n"
    "  --add FAMILY           Place a widget of FAMILY, then show the widgets.\n"
    "  --render FAMILY        Draw one widget of FAMILY into the file of --out and exit.\n"
    "  --out FILE.png         Where --render writes.\n"
    "  --preview              With --render: what the widget offers as its preview\n"
    "                         before it is placed, instead of its timeline.\n"
    "  --placeholder          With --render: the placeholder (sample cards).\n"
    "  --config NAME=VALUE[,NAME=VALUE...]\n"
    "                         The widget's parameters for --add and --render.\n"
    "  --plugin FILE          Load the widget plug-in from FILE.\n"
    "  --trace-reloads        Print a line on standard output after every reload.\n";

const ovellin::Logger& hostMainLog() {
    static const ovellin::Logger logger("app.ovellin.widgets", "Program");
    return logger;
}

// The optionals tell an option that was not given from one given an empty value: --config "" is
// set and parses to no pairs, while without --config nothing is parsed at all.
struct HostOptions {
    bool help = false;
    std::optional<std::string> add;
    std::optional<std::string> render;
    std::optional<std::string> out;
    bool preview = false;
    bool placeholder = false;
    std::optional<std::string> config;
    std::optional<std::filesystem::path> plugin;
    bool traceReloads = false;
};

// Throws std::invalid_argument for an unknown option or a missing value.
HostOptions parseHostOptions(const std::vector<std::string>& arguments) {
    HostOptions options;
    // Starts at 1 because element 0 is the program's name. An option given twice keeps its last
    // value.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Takes the following argument and moves i onto it, so the loop does not read it again as
        // an option. Whatever follows counts as the value: "--add --help" asks for a family named
        // "--help", which checkFamily then judges.
        const auto value = [&]() -> std::string {
            if (i + 1 >= arguments.size()) throw std::invalid_argument(argument + " needs a value");
            return arguments[++i];
        };
        if (argument == "--help") options.help = true;
        else if (argument == "--add") options.add = value();
        else if (argument == "--render") options.render = value();
        else if (argument == "--out") options.out = value();
        else if (argument == "--preview") options.preview = true;
        else if (argument == "--placeholder") options.placeholder = true;
        else if (argument == "--config") options.config = value();
        // Relative to the working directory, as a path on the command line reads.
        else if (argument == "--plugin") options.plugin = std::filesystem::absolute(value());
        else if (argument == "--trace-reloads") options.traceReloads = true;
        else throw std::invalid_argument("unknown option " + argument);
    }
    // Checked after the loop, so --out may come before or after --render. --out without --render
    // is accepted and has no effect.
    if (options.render && !options.out) throw std::invalid_argument("--render needs --out");
    return options;
}

// Asks with this host's version, because a widget chooses its families by it; a family known only
// to other host versions is refused here. Throws std::invalid_argument, which main turns into exit
// code 2.
void checkFamily(const host::WidgetDescription& widget, const std::string& family) {
    for (const std::string& offered : widget.supportedFamilies(host::widgetHostVersion))
        if (offered == family) return;
    throw std::invalid_argument("the widget has no family " + family);
}

// "NAME=VALUE,NAME=VALUE": every name a parameter of the widget, every value one it offers.
host::WidgetConfiguration parseConfiguration(const host::WidgetDescription& widget, const std::string& text) {
    host::WidgetConfiguration configuration;
    std::stringstream pairs(text);
    // Splitting at commas comes first, so a value cannot contain one: "title=a,b" gives "title=a"
    // and then "b", which throws for want of an equals sign. Empty pieces, as in "a=1,,b=2", are
    // skipped.
    for (std::string pair; std::getline(pairs, pair, ',');) {
        if (pair.empty()) continue;
        const auto equals = pair.find('=');
        if (equals == std::string::npos) throw std::invalid_argument("a parameter needs NAME=VALUE: " + pair);
        // Only the first equals sign separates, so "query=a=b" is the name "query" with the value
        // "a=b".
        const std::string name = pair.substr(0, equals);
        const std::string value = pair.substr(equals + 1);
        const host::WidgetParameter* parameter = nullptr;
        for (const host::WidgetParameter& candidate : widget.parameters)
            if (candidate.name == name) parameter = &candidate;
        if (!parameter) throw std::invalid_argument("the widget has no parameter " + name);
        bool offered = false;
        // Compares with the raw value, not the title the user sees in the editor. "NAME="
        // therefore passes only if the parameter offers an empty value.
        for (const host::WidgetOption& option : parameter->options) offered = offered || option.value == value;
        if (!offered) throw std::invalid_argument("the parameter " + name + " offers no value " + value);
        // A name given twice keeps its last value. Names left out stay out of the map, and
        // WidgetDescription::resolved fills in their defaults.
        configuration[name] = value;
    }
    return configuration;
}

// Prints families, names and values in the raw form that --add, --render and --config compare
// against, so they can be copied from here to the command line.
void printGallery(const host::WidgetBundle& bundle) {
    for (const host::WidgetDescription& widget : bundle.widgets) {
        std::cout << "\n"
                  << widget.displayName << " (" << widget.kind << ")\n  " << widget.description << "\n  Families:";
        for (const std::string& family : widget.supportedFamilies(host::widgetHostVersion)) std::cout << ' ' << family;
        std::cout << '\n';
        for (const host::WidgetParameter& parameter : widget.parameters) {
            std::cout << "  " << parameter.name << " (" << parameter.title << "), default " << parameter.defaultValue
                      << ":";
            for (const host::WidgetOption& option : parameter.options) std::cout << ' ' << option.value;
            std::cout << '\n';
        }
    }
}

// Draws one entry without a WidgetHost, a store or the event loop of runHost. Returns the exit
// code: 0 once the file is written, 1 when there is no entry or no image. Needs options.render and
// options.out set, which main and parseHostOptions ensure.
int renderOnce(const host::WidgetDescription& widget, const HostOptions& options,
               const host::WidgetConfiguration& configuration) {
    // The services are empty: a single picture has no timelines to reload, so the provider gets no
    // function for it.
    const auto provider = widget.makeProvider(host::WidgetHostServices{});
    const host::WidgetContext context{*options.render, options.preview};
    const host::WidgetConfiguration resolved = widget.resolved(configuration);
    std::shared_ptr<const host::WidgetEntry> entry;
    // --placeholder wins when --preview is given too, though the context still says isPreview
    // then. The placeholder takes no configuration, so --config does not reach it. From a timeline
    // only the entry is used; its reload date is dropped.
    if (options.placeholder) entry = provider->placeholder(context);
    else if (options.preview) entry = provider->snapshot(resolved, context);
    else entry = provider->timeline(resolved, context).entry;
    if (!entry) {
        std::cerr << "ovellin-widgets: the widget gave nothing to draw\n";
        return 1;
    }
    const QImage image = host::renderWidgetImage(*entry, *options.render);
    // A null image is caught before save is tried, and both failures give the same message. The
    // format is fixed to PNG, whatever the file name ends in.
    if (image.isNull() || !image.save(QString::fromStdString(*options.out), "PNG")) {
        std::cerr << "ovellin-widgets: could not write " << *options.out << '\n';
        return 1;
    }
    return 0;
}

// Opens a widget's address in the application: its own ovellin: links
// only, given to the application program beside the host (which hands them
// to the running copy); no address reopens the application.
void openInApplication(const std::optional<ovellin::URL>& url) {
    // Checked before either way of opening, so neither the application nor the desktop's handler
    // gets an address of another scheme.
    if (url && url->scheme() != "ovellin") {
        hostMainLog().notice("Dropped a widget address that is not an ovellin: link.");
        return;
    }
    const std::filesystem::path application = std::filesystem::path(
                                                  QCoreApplication::applicationDirPath().toStdString()) /
                                              "ovellin";
    QStringList arguments;
    // The address is one element of the argument list and no shell takes part, so characters such
    // as "&" in it reach the application unchanged.
    if (url) arguments << QString::fromStdString(url->string());
    // startDetached leaves the application running when this host ends. If the program is not
    // there or does not start, control falls through to the desktop's handler; without an address
    // nothing more is tried.
    if (std::filesystem::exists(application) &&
        QProcess::startDetached(QString::fromStdString(application.string()), arguments))
        return;
    // Not installed beside the host: the desktop's handler of ovellin: links.
    if (url) QDesktopServices::openUrl(QUrl(QString::fromStdString(url->string())));
}

// Where a widget without a stored place first stands: a free spot of the
// primary screen's work area, beside the widgets with their own places and
// those already placed there.
QPoint firstPlace(const QWidget& window, const std::string& id, const host::WidgetHost& widgetHost,
                  const std::map<std::string, std::unique_ptr<host::WidgetWindow>>& windows) {
    const std::vector<ovellin::view::ScreenArea> screens = ovellin::view::desktopScreens();
    // Without a screen a fixed area stands in, so that a place can still be worked out.
    const QRect area = screens.empty() ? QRect(0, 0, 1280, 800) : screens.front().available;
    std::vector<QRect> taken;
    for (const host::PlacedWidget& other : widgetHost.placed()) {
        // The widget being placed must not block its own spot.
        if (other.id == id) continue;
        if (const auto shown = windows.find(other.id); shown != windows.end() && shown->second)
            taken.push_back(shown->second->geometry());
        else if (other.position) {
            // A widget with a stored place but no window yet is reckoned from its family's size
            // plus the margin on both sides: a width of 170 with a margin of 8 would take 186.
            // Widgets with neither a window nor a place are left out; they find their spot when
            // their turn comes.
            const ovellin::view::Size size = host::widgetFamilySize(other.family);
            taken.emplace_back(other.position->first, other.position->second,
                               static_cast<int>(size.width + 2 * host::widgetMargin),
                               static_cast<int>(size.height + 2 * host::widgetMargin));
        }
    }
    return host::WidgetWindow::firstPlace(window.size(), area, taken);
}

// Runs the placed widgets until the last is gone and returns the exit code. The order matters:
// place the new widget, claim the session's service, set the callbacks, then ask for the first
// reload.
int runHost(const host::WidgetBundle& bundle, const host::WidgetDescription& widget, const HostOptions& options,
            const host::WidgetConfiguration& configuration) {
    const auto container = host::appGroupContainer(bundle.appGroup);
    if (!container) {
        std::cerr << "ovellin-widgets: no home directory for the widgets' files\n";
        return 1;
    }
    host::WidgetHost widgetHost(widget, host::PlacedWidgetStore(*container));
    // Placed before the service is tried, so when another host already runs, the reload request
    // sent to it comes after the placement.
    if (options.add) {
        try {
            widgetHost.place(*options.add, configuration);
        } catch (const std::exception& error) {
            std::cerr << "ovellin-widgets: the widget was not placed: " << error.what() << '\n';
            return 1;
        }
    }

    // Owns the windows by widget id. Declared before the round and the service, whose functions
    // refer to it, so it outlives both.
    std::map<std::string, std::unique_ptr<host::WidgetWindow>> windows;
    // The keyboard goes through the widgets in the order they were placed.
    host::WidgetWindowRound round([&widgetHost, &windows] {
        // Built afresh at each call, since widgets come and go. The order comes from placed(),
        // because the map sorts by id; a widget whose window is not made yet is skipped.
        std::vector<host::WidgetWindow*> ordered;
        for (const host::PlacedWidget& placed : widgetHost.placed())
            if (const auto shown = windows.find(placed.id); shown != windows.end() && shown->second)
                ordered.push_back(shown->second.get());
        return ordered;
    });
    // One host per session: a second one hands its request to the first.
    host::WidgetReloadService service(
        QDBusConnection::sessionBus(), [&widgetHost] { widgetHost.reloadAllTimelines(); },
        [&round] { round.bringForward(); });
    if (!QDBusConnection::sessionBus().isConnected()) {
        // Without a session bus the widgets still reload on their own schedule.
        hostMainLog().warning("No session bus: the application cannot ask the widgets to reload.");
    } else if (!service.start()) {
        int code = 0;
        // QApplication::exec is not running yet, so a local loop waits for the answer. This
        // process then ends without showing a window, with 0 if the other host answered and 1 if
        // not.
        QEventLoop wait;
        host::requestWidgetReload(QDBusConnection::sessionBus(), [&](bool answered) {
            if (!answered) {
                std::cerr << "ovellin-widgets: the session bus has no room for another widget host\n";
                code = 1;
            }
            wait.quit();
        });
        wait.exec();
        return code;
    }

    // Runs for a widget's first entry and for later ones: the first makes the window, the others
    // redraw it. The entry must not be null, as it is read at once.
    widgetHost.onEntry = [&](const host::PlacedWidget& placed, std::shared_ptr<const host::WidgetEntry> entry) {
        // The appearance belongs to the whole application, not to one window, so the entry that
        // arrived last decides it for all the widgets.
        if (const auto scheme = entry->colorScheme())
            ovellin::view::setApplicationAppearanceSetting(*scheme == ovellin::view::Appearance::dark
                                                               ? ovellin::view::AppearanceSetting::dark
                                                               : ovellin::view::AppearanceSetting::light);
        else ovellin::view::setApplicationAppearanceSetting(ovellin::view::AppearanceSetting::system);
        // The lookup itself inserts an empty pointer for a new id, which is why firstPlace and the
        // round test the pointer as well as the key.
        auto& window = windows[placed.id];
        if (!window) {
            window = std::make_unique<host::WidgetWindow>(widgetHost, placed, openInApplication);
            window->setRound(&round);
            // Moved before it is shown, so it does not appear elsewhere first. The size used is
            // the one the constructor left, as setEntry has not run yet.
            if (!placed.position) window->move(firstPlace(*window, placed.id, widgetHost, windows));
        }
        window->setEntry(std::move(entry), placed);
        window->show();
    };
    widgetHost.onRemoved = [&](const std::string& id) {
        if (auto found = windows.find(id); found != windows.end()) {
            // The window lives on until its deferred deletion, but it is no longer in the map, so
            // it must stop reporting to the round.
            found->second->setRound(nullptr);
            // Removal can start in the window's own context menu. Deleting it at once would
            // destroy an object whose handler is still running; deleteLater waits for the event
            // loop.
            found->second.release()->deleteLater();
            windows.erase(found);
        }
    };
    widgetHost.onReloaded = [&](int placed) {
        // std::endl flushes, so a program reading through a pipe sees each line as it happens.
        if (options.traceReloads) std::cout << "reloaded " << placed << std::endl;
        if (placed == 0) QCoreApplication::quit();  // nothing left to show
    };
    // Comes after the three callbacks are set, so that no entry or count goes unheard.
    widgetHost.reloadAllTimelines();
    const int code = QApplication::exec();
    // Locals are destroyed in reverse order, which would end the round before the windows that
    // point to it. Clearing the map here removes the windows while the round and the host still
    // exist.
    windows.clear();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    ovellin::L10n::setTimeLocale(ovellin::L10n::timeLocaleOf([](const char* name) { return std::getenv(name); }));
    HostOptions options;
    try {
        options = parseHostOptions(arguments);
    } catch (const std::exception& error) {
        std::cerr << "ovellin-widgets: " << error.what() << "\n\n" << hostUsageText;
        return 2;
    }
    // Declared before the application object and so released after it. The bundle, the widget and
    // their functions belong to the plug-in and need it loaded for as long as they are used.
    std::shared_ptr<const host::WidgetPlugin> plugin;
    try {
        // Resolves symbolic links, so a host started through a link still looks for the plug-in
        // from its real directory.
        const std::filesystem::path program = std::filesystem::canonical("/proc/self/exe");
        plugin = host::WidgetPlugin::load(
            options.plugin.value_or(host::WidgetPlugin::defaultPath(program.parent_path())));
    } catch (const std::exception& error) {
        std::cerr << "ovellin-widgets: " << error.what() << '\n';
        return 1;
    }
    const host::WidgetBundle& bundle = plugin->bundle();
    // Comes after loading, because the gallery is read from the plug-in, and before QApplication,
    // so help works without a screen.
    if (options.help) {
        std::cout << hostUsageText;
        printGallery(bundle);
        return 0;
    }
    if (bundle.widgets.empty()) {
        std::cerr << "ovellin-widgets: the plug-in offers no widget\n";
        return 1;
    }
    // The host works with the bundle's first widget only; --add, --render and --config all refer
    // to it.
    const host::WidgetDescription& widget = bundle.widgets.front();
    host::WidgetConfiguration configuration;
    // Checked before the application object, which may find no screen.
    try {
        if (options.render) checkFamily(widget, *options.render);
        if (options.add) checkFamily(widget, *options.add);
        if (options.config) configuration = parseConfiguration(widget, *options.config);
    } catch (const std::exception& error) {
        std::cerr << "ovellin-widgets: " << error.what() << '\n';
        return 2;
    }

    // A render needs no screen; the windows want X11's window levels
    // (XWayland under Wayland).
    if (options.render && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to come before QApplication is constructed, since Qt chooses its platform plug-in there.
    if (!options.render) ovellin::view::preferX11OnWayland();
    // The options are the program's own: Qt would read some of them as its
    // own ("--plugin"), so it sees the program's name only.
    int qtArgumentCount = 1;
    // Qt keeps references to the count and the array, so both must live as long as app.
    char* qtArguments[] = {argv[0], nullptr};
    QApplication app(qtArgumentCount, qtArguments);
    QApplication::setApplicationName(QStringLiteral("Ovellin Widgets"));
    // Closing a window must not end the host; it quits when a reload reports that no widget is
    // placed.
    QApplication::setQuitOnLastWindowClosed(false);
    ovellin::view::keepQtPoolThreads(hostMainLog());

    if (options.render) return renderOnce(widget, options, configuration);
    try {
        return runHost(bundle, widget, options, configuration);
    } catch (const std::exception& error) {
        std::cerr << "ovellin-widgets: " << error.what() << '\n';
        return 1;
    }
}
