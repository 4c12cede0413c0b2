// Entry point of the Ovellin application. Until the menu-bar window and its
// sign-in land, it opens one window with the watcher cards of the sample
// organization (no account, no network).
#include <QApplication>
#include <QScrollArea>

#include "Ovellin/Shell/SingleInstance.h"
#include "OvellinCore/Model/DemoData.h"
#include "OvellinCore/Store/SharedStore.h"
#include "OvellinUI/WatcherCard.h"
#include "Platform/View/Qt/ViewHost.h"
#include "Platform/View/Shape.h"
#include "Platform/View/View.h"

using namespace ovellin;
using namespace ovellin::view;

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Ovellin");

    // A second copy on the same store hands its links to the running one and exits.
    std::vector<std::string> links;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).starts_with("ovellin:")) links.emplace_back(argv[i]);
    SingleInstance instance(SingleInstance::serverName(SharedStore::containerDirectory().value_or("")));
    if (!instance.claim(links)) return 0;

    const Date now = systemNow();
    std::vector<View> cards;
    for (const auto& [kind, snapshot] : DemoData::snapshots(now)) {
        cards.push_back(View(ui::WatcherCard(snapshot, 5, ui::RowStyle::regular, true, false, now,
                                             [](const WatchItem& item) { return item.url; }))
                            .padding(12)
                            .background(RoundedRectangle(10, RoundedCornerStyle::continuous)
                                            .fill(Color(SemanticColor::controlBackground))));
    }
    auto* host = new ViewHost(VStack(HorizontalAlignment::leading, 12, std::move(cards)).padding(12));

    QScrollArea window;
    window.setWindowTitle(QStringLiteral("Ovellin"));
    window.setWidgetResizable(true);
    window.setWidget(host);
    window.resize(520, 760);
    window.show();
    return app.exec();
}
