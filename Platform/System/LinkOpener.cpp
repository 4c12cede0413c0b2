/*
 * Checks a web address and passes it to a launcher that starts the browser. LinkOpener::open
 * launches only what browserAddress returns, so the check cannot be skipped on that path.
 */
#include "Platform/System/LinkOpener.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/URL.h"

namespace ovellin {

namespace {
const Logger& linksLog() {
    static const Logger log("app.ovellin.mac", "links");
    return log;
}
}  // namespace

// The address travels as one list element with no shell in between, so characters such as & or ;
// stay plain text. True means that the program started, not that a page opened.
bool XdgOpenLauncher::launch(const std::string& address) {
    return QProcess::startDetached(QString::fromStdString(program_), QStringList{QString::fromStdString(address)});
}

LinkOpener::LinkOpener(std::shared_ptr<URLLauncher> launcher) : launcher_(std::move(launcher)) {}

std::optional<std::string> LinkOpener::browserAddress(std::string_view address) {
    const auto url = URL::parse(address);
    // The host is empty without an authority ("https:host", "https:///path").
    if (!url || url->scheme() != "https" || url->host().empty()) return std::nullopt;
    const std::string& text = url->string();
    return "https" + text.substr(text.find(':'));
}

bool LinkOpener::open(std::string_view address) {
    const auto target = browserAddress(address);
    if (!target) {
        // Only the scheme is logged: the rest of an address may carry private data.
        const auto url = URL::parse(address);
        linksLog().notice("Refused to open a link that is not an absolute https address with a host (scheme \"" +
                        (url ? url->scheme() : std::string("none")) + "\")");
        return false;
    }
    if (!launcher_->launch(*target)) {
        linksLog().error("Could not start the browser for an https link");
        return false;
    }
    return true;
}

}  // namespace ovellin
