// Every sample-data card, laid out for structure and rendered for review:
// one PNG per card, row style and appearance, plus the glances and the
// access-blocked card, go to "card-renders" beside the test program. Each
// rendered card is checked for content sticking out of its frame, and a
// hosted card for what a screen reader reads.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <atomic>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "OvellinCore/Model/DemoData.h"
#include "OvellinUI/AccessBlockedCard.h"
#include "OvellinUI/Components.h"
#include "OvellinUI/WatcherCard.h"
#include "OvellinUI/WatcherGlance.h"
#include "OvellinUI/WatcherHeader.h"
#include "Platform/View/Qt/ImageRenderer.h"
#include "Platform/View/Qt/QtFonts.h"
#include "Platform/View/Qt/ViewHost.h"
#include "UITestSupport.h"

namespace ovellin::ui {
namespace sample_cards_tests {

using namespace view;
using testing::kNow;

// Resolves the running program through /proc, so the directory does not depend on where the test
// is started from, but this works only where /proc exists. An existing directory is kept, and
// later renders replace files of the same name.
std::filesystem::path renderDirectory() {
    const auto dir = std::filesystem::canonical("/proc/self/exe").parent_path() / "card-renders";
    std::filesystem::create_directories(dir);
    return dir;
}

// The names go into file names and failure messages, so they have to differ from each other. The
// switch has no default, which lets a compiler warn about a style it does not handle; "?" is left
// for values outside the enumeration.
const char* styleName(RowStyle style) {
    switch (style) {
    case RowStyle::compact: return "compact";
    case RowStyle::regular: return "regular";
    case RowStyle::rich: return "rich";
    case RowStyle::expanded: return "expanded";
    }
    return "?";
}

// One way to show a card: maxItems is the most rows it may have before the remaining items are
// left to the "more" button.
struct HostLayout {
    RowStyle style;
    double width;
    int maxItems;
};
// Roughly how the hosts use the cards: the widget, the menu-bar window,
// the dashboard, the show-all window.
const HostLayout kHosts[] = {
    {RowStyle::compact, 330, 3},
    {RowStyle::regular, 360, 4},
    {RowStyle::rich, 400, 5},
    {RowStyle::expanded, 520, 12},
};

EnvironmentValues hostEnvironment() {
    EnvironmentValues env;
    // Makes a link from the watcher's kind, with the kind's raw value in the query. Layout,
    // accessibility and rendering all use this same environment.
    setShowAllWatcher(env, ShowAllHandler(nullptr, [](WatcherKind k) {
                          return URL::parse("ovellin://watcher?kind=" + std::string(WatcherKinds::rawValue(k)));
                      }));
    return env;
}

View panel(View content) {
    // The padding has to come before the background, so that the fill covers it too. A panel is
    // therefore 24 points wider and taller than its content.
    return content.padding(12).background(RoundedRectangle(10, RoundedCornerStyle::continuous)
                                              .fill(Color(SemanticColor::controlBackground)));
}

View hostedCard(const WatcherSnapshot& snapshot, const HostLayout& host) {
    // The fixed frame has to sit directly around the card, since expectNothingOverflows finds the
    // card by that pair of nodes. Padding put between the two would make its search fail. With the
    // panel's padding and the outer one, a 330-point card becomes 330 + 24 + 24 = 378 points wide.
    return panel(View(WatcherCard(snapshot, host.maxItems, host.style, true, host.style == RowStyle::compact, kNow, deepLink))
                     .frame(FrameSize{host.width}))
        .padding(12);
}

// Shared edges count as inside, and the slack keeps rounding in the layout sums from being
// reported as overflow.
bool within(const Rect& inner, const Rect& outer) {
    constexpr double slack = 1e-6;
    return inner.minX() >= outer.minX() - slack && inner.maxX() <= outer.maxX() + slack &&
           inner.minY() >= outer.minY() - slack && inner.maxY() <= outer.maxY() + slack;
}

// Lays `view` out as the renderer does (Qt's font metrics) and checks that
// nothing inside the fixed frame around the card view `C` lies outside
// that frame, and that every text's lines fit its own frame.
template <class C>
void expectNothingOverflows(const View& view, const ImageRenderOptions& options, const std::string& context) {
    ViewTree tree(view, sharedQtTextMeasurer(), options.environment);
    const Node* root = tree.layout(options.proposal);
    ASSERT_TRUE(root) << context;
    // Looks for the frame node whose first child is the component C, not for C itself, because the
    // frame's size is the space the card was given.
    const Node* card = root->find([](const Node& n) {
        return n.as<FrameData>() && !n.children.empty() && n.children.front()->component<C>() != nullptr;
    });
    // A failed assertion leaves only this helper, not the test that called it, so the remaining
    // cards are still checked and rendered.
    ASSERT_TRUE(card) << context << "\n" << root->dump();
    std::ostringstream overflowing;
    card->visit([&](const Node& n) {
        bool fits = within(n.frame, card->frame);
        // A text's frame can lie inside the card while its lines run past that frame, so the lines
        // are measured separately. Their positions are relative to the text, which is why they are
        // compared with its width and height and not with the card's edges.
        if (const auto* text = n.as<TextData>(); text && !text->lines.empty()) {
            const TextLine& last = text->lines.back();
            fits = fits && last.y + last.height <= n.frame.height + 1e-6;
            for (const TextLine& line : text->lines) fits = fits && line.width <= n.frame.width + 1e-6;
        }
        // Keeps just the first line of the dump, which describes the node without its children.
        // The entries are collected so that one failure lists all the nodes that stick out.
        if (!fits) overflowing << "  " << n.dump().substr(0, n.dump().find('\n')) << "\n";
    });
    EXPECT_TRUE(overflowing.str().empty()) << context << ": outside the card's frame "
                                           << card->frame.width << " x " << card->frame.height << ":\n"
                                           << overflowing.str();
}

// Images are encoded in parallel at the end, which keeps the test quick.
class Renders {
public:
    // A null image fails here and is not stored, so saveAll works on images that exist. The name
    // is also the file name and has to be unique.
    void add(QImage image, std::string name) {
        ASSERT_FALSE(image.isNull()) << name;
        images_.emplace_back(std::move(image), std::move(name));
    }
    void saveAll() {
        const auto dir = renderDirectory();
        // One char per image instead of vector<bool>, whose packed bits would make threads that
        // write neighbouring entries race with each other.
        std::vector<char> saved(images_.size(), 0);
        std::atomic<std::size_t> next{0};
        auto worker = [&] {
            // The atomic counter hands each index to exactly one worker. A worker that is done
            // early takes the next index, so large and small images spread evenly; an index past
            // the end stops it.
            for (std::size_t i = next++; i < images_.size(); i = next++) {
                const QString path = QString::fromStdString((dir / images_[i].second).string());
                // PNG is lossless, so the quality value affects compression and not the pixels.
                saved[i] = images_[i].first.save(path, "PNG", 85);
            }
        };
        std::vector<std::thread> threads;
        // hardware_concurrency may return 0 when the count is unknown; the minimum of 2 still
        // starts workers then.
        for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t) threads.emplace_back(worker);
        // The workers use local variables by reference, so they must all have ended before this
        // function returns. Joining first also makes their results visible to the loop below.
        for (std::thread& t : threads) t.join();
        for (std::size_t i = 0; i < saved.size(); ++i) EXPECT_TRUE(saved[i]) << images_[i].second;
    }

private:
    std::vector<std::pair<QImage, std::string>> images_;
};

TEST(SampleCards, EverySnapshotBecomesACardWithItsRows) {
    const auto snapshots = DemoData::snapshots(kNow);
    // An empty or short set of samples would let the loops below pass without testing much. Ten
    // snapshots in four layouts make 40 cards.
    ASSERT_EQ(snapshots.size(), 10u);
    for (const HostLayout& host : kHosts) {
        for (const auto& [kind, snapshot] : snapshots) {
            auto tree = testing::laidOut(WatcherCard(snapshot, host.maxItems, host.style, true, false, kNow, deepLink),
                                         {host.width, std::nullopt}, hostEnvironment());
            const Node& root = *tree->root();
            const std::string context = std::string(WatcherKinds::rawValue(kind)) + "/" + styleName(host.style);
            EXPECT_TRUE(root.findText(WatcherKinds::title(kind))) << context;
            // A snapshot with seven items gives three rows and one button at maxItems 3, and seven
            // rows without a button at maxItems 12. With no items there are no rows, and the empty
            // view takes their place.
            const std::size_t rows = std::min<std::size_t>(snapshot.items.size(), static_cast<std::size_t>(host.maxItems));
            EXPECT_EQ(root.findComponents<ItemRow>().size(), rows) << context;
            EXPECT_EQ(root.findComponents<MoreButton>().size(), snapshot.items.size() > rows ? 1u : 0u) << context;
            EXPECT_EQ(root.findComponents<EmptyWatcher>().size(), snapshot.items.empty() ? 1u : 0u) << context;
            // Nothing sticks out of the card's width.
            root.visit([&](const Node& n) { EXPECT_LE(n.frame.maxX(), host.width + 1e-6) << context << "\n" << root.dump(); });
            // Every row with an address opens the item through the application.
            for (const Node* row : root.findComponents<ItemRow>()) {
                const WatchItem& item = row->component<ItemRow>()->item;
                if (!item.url) continue;
                ASSERT_TRUE(row->link) << context << " " << item.id;
                // Comparing the unpacked "url" value shows that the row links to its own item and
                // that the address survives being wrapped.
                EXPECT_EQ(row->link->queryItem("url"), item.url->string());
            }
        }
    }
}

// What a screen reader reads from a hosted card, through Qt's accessibility.
TEST(SampleCards, AScreenReaderReadsEveryRowOnce) {
    const auto snapshots = DemoData::snapshots(kNow);
    for (const HostLayout& host : kHosts) {
        for (const auto& [kind, snapshot] : snapshots) {
            const std::string context = std::string(WatcherKinds::rawValue(kind)) + "/" + styleName(host.style);
            ViewHost viewHost(WatcherCard(snapshot, host.maxItems, host.style, true, false, kNow, deepLink),
                              hostEnvironment());
            // The host gets the height it asks for at this width, so the card is laid out in full
            // before it is read.
            viewHost.resize(static_cast<int>(host.width), viewHost.heightForWidth(static_cast<int>(host.width)));
            // Qt owns the interfaces it returns, so nothing is deleted here; they are used only
            // while viewHost exists.
            QAccessibleInterface* hostInterface = QAccessible::queryAccessibleInterface(&viewHost);
            ASSERT_TRUE(hostInterface) << context;
            // The card is one group named by its title, and the title its heading.
            ASSERT_EQ(hostInterface->childCount(), 1) << context;
            QAccessibleInterface* card = hostInterface->child(0);
            EXPECT_EQ(card->role(), QAccessible::Grouping) << context;
            EXPECT_EQ(card->text(QAccessible::Name).toStdString(), WatcherKinds::title(kind)) << context;
            // Stops before child(0) is used on a card without children.
            ASSERT_GT(card->childCount(), 0) << context;
            EXPECT_EQ(card->child(0)->role(), QAccessible::Heading) << context;
            EXPECT_EQ(card->child(0)->text(QAccessible::Name).toStdString(), WatcherKinds::title(kind)) << context;
            // A list and not a map, because an element that is read twice has to be counted twice.
            std::vector<std::pair<std::string, QAccessible::Role>> read;
            std::map<std::string, std::string> descriptions;  // by name
            for (int i = 0; i < card->childCount(); ++i) {
                const std::string name = card->child(i)->text(QAccessible::Name).toStdString();
                read.emplace_back(name, card->child(i)->role());
                descriptions[name] = card->child(i)->text(QAccessible::Description).toStdString();
            }

            const std::size_t rows = std::min<std::size_t>(snapshot.items.size(), static_cast<std::size_t>(host.maxItems));
            for (std::size_t r = 0; r < rows; ++r) {
                const WatchItem& item = snapshot.items[r];
                // A row is one element, named by its texts from the title on, and a
                // link when it has an address; none of its texts is read again alone.
                const auto namesRow = [&](const auto& element) {
                    // The comma belongs to the test: "Fix login" must match "Fix login, 3d" but
                    // not an element called "Fix login page".
                    return element.first == item.title || element.first.rfind(item.title + ", ", 0) == 0;
                };
                // Items may share a title, so the expected count is the number of shown rows with
                // this title. Items beyond the row limit are left out, as they are not read.
                const auto sameTitle = std::count_if(snapshot.items.begin(), snapshot.items.begin() + static_cast<long>(rows),
                                                     [&](const WatchItem& other) { return other.title == item.title; });
                // Too few matches mean a row is missing; too many mean that a title is read again
                // on its own.
                EXPECT_EQ(std::count_if(read.begin(), read.end(), namesRow), sameTitle) << context << " " << item.id;
                const auto row = std::find_if(read.begin(), read.end(), namesRow);
                // Guards the use of row below, which must not be the end of the list.
                ASSERT_NE(row, read.end()) << context << " " << item.id;
                EXPECT_EQ(row->second, item.url ? QAccessible::Link : QAccessible::StaticText) << context << " " << item.id;
                // Its severity, which only its symbol shows, is read after it.
                EXPECT_EQ(descriptions[row->first], severityDescription(item.severity)) << context << " " << item.id;
            }
        }
    }
}

TEST(SampleCards, RenderSheetsForReview) {
    const auto snapshots = DemoData::snapshots(kNow);
    // Collects the images of both appearances; nothing is written until saveAll.
    Renders renders;
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        const char* look = appearance == Appearance::light ? "light" : "dark";
        ImageRenderOptions options;
        options.appearance = appearance;
        options.scale = 1.5;
        options.background = Color(SemanticColor::windowBackground);
        // The overflow check and the renderer take the same options, so both lay the card out with
        // the same environment.
        options.environment = hostEnvironment();
        for (const HostLayout& host : kHosts) {
            for (const auto& [kind, snapshot] : snapshots) {
                // The name holds kind, style and appearance, which together tell the 80 card files
                // apart: ten kinds, four styles and two appearances.
                const std::string name = std::string("card-") + std::string(WatcherKinds::rawValue(kind)) + "-" +
                                         styleName(host.style) + "-" + look;
                // The card is rendered even if this check fails, so there is a picture to look at
                // beside the message.
                expectNothingOverflows<WatcherCard>(hostedCard(snapshot, host), options, name);
                renders.add(renderImage(hostedCard(snapshot, host), options), name + ".png");
            }
        }

        std::vector<View> glances;
        for (const auto& [kind, snapshot] : snapshots) {
            // The frame fixes both dimensions, so content that is too tall is noticed as well as
            // content that is too wide. With the panel's padding each tile is 170 points square.
            glances.push_back(panel(View(WatcherGlance(snapshot, kNow)).frame(FrameSize{146, 146})));
            expectNothingOverflows<WatcherGlance>(glances.back(), options,
                                                  std::string("glance-") + std::string(WatcherKinds::rawValue(kind)) +
                                                      "-" + look);
        }
        std::vector<View> rows;
        // Lays the glances out in rows of five, so ten of them give two rows. Limiting the end to
        // the size lets a last row be shorter: twelve glances would end with one of two.
        for (std::size_t i = 0; i < glances.size(); i += 5)
            rows.push_back(HStack(VerticalAlignment::top, 12,
                                  std::vector<View>(glances.begin() + static_cast<long>(i),
                                                    glances.begin() + static_cast<long>(std::min(i + 5, glances.size())))));
        renders.add(renderImage(VStack(HorizontalAlignment::leading, 12, rows).padding(12), options),
                    std::string("glances-") + look + ".png");

        // The same record feeds all three styles of the blocked card, so the sheet shows them with
        // equal content.
        OrgAccess access;
        access.org = "acme-labs";
        access.state = OrgAccess::State::awaitingApproval;
        access.checkedAt = kNow;
        const View glanceBlocked =
            panel(View(AccessBlockedCard(access, AccessBlockedCard::Style::glance)).frame(FrameSize{146, 146}));
        const View placeholder = panel(
            View(PlaceholderWatcher(WatcherKind::ciHealth, "Waiting for the first refresh")).frame(FrameSize{146, 146}));
        // This one also gets a view as its action, so the check covers the card with the extra
        // text in it. Its frame sets just the width.
        const View compactBlocked =
            panel(View(AccessBlockedCard(access, AccessBlockedCard::Style::compact,
                                         [] { return Text("Request approval").foregroundStyle(Color::tint()); }))
                      .frame(FrameSize{330}));
        const View fullBlocked = panel(View(AccessBlockedCard(access, AccessBlockedCard::Style::full)).frame(FrameSize{520}));
        // The component named here has to match the view inside the frame, otherwise the helper
        // finds no card and fails.
        expectNothingOverflows<AccessBlockedCard>(glanceBlocked, options, std::string("access-glance-") + look);
        expectNothingOverflows<PlaceholderWatcher>(placeholder, options, std::string("placeholder-") + look);
        expectNothingOverflows<AccessBlockedCard>(compactBlocked, options, std::string("access-compact-") + look);
        expectNothingOverflows<AccessBlockedCard>(fullBlocked, options, std::string("access-full-") + look);
        // The two small tiles share the first line, and the wider cards follow below in order of
        // width.
        const View blocked = VStack(HorizontalAlignment::leading, 12,
                                    {HStack(VerticalAlignment::top, 12, {glanceBlocked, placeholder}), compactBlocked,
                                     fullBlocked});
        renders.add(renderImage(blocked.padding(12), options), std::string("access-") + look + ".png");
    }
    // Runs once, after both appearances are done: with ten snapshots that is 2 * (40 cards + 2
    // sheets) = 84 files.
    renders.saveAll();
}

}  // namespace sample_cards_tests
}  // namespace ovellin::ui
