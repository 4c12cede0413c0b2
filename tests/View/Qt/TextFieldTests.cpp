// Text fields in the Qt host on the offscreen platform, worked through the
// view driver: bindings in both directions, a field being typed into that
// keeps its text whatever its binding answers, the same line edit (and its
// focus) across re-renders, submitting with Return, secure fields, and
// names and tooltips as plain text.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <memory>
#include <sstream>

#include "Platform/View/Qt/ViewHost.h"
#include "tests/support/ViewDriver.h"

namespace ovellin::view {
namespace {

using ovellin::testing::Find;
using ovellin::testing::ViewDriver;

// A list of names edited as one text: shown joined by ", "; a new text is
// split at commas, each piece trimmed, empty pieces dropped. So "main," is
// stored as ["main"] and read back as "main".
struct NameList {
    std::shared_ptr<std::vector<std::string>> names = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<int> writes = std::make_shared<int>(0);

    Binding<std::string> text() const {
        auto list = names;
        auto count = writes;
        return Binding<std::string>(
            [list] {
                std::string joined;
                for (const auto& n : *list) joined += (joined.empty() ? "" : ", ") + n;
                return joined;
            },
            [list, count](std::string text) {
                ++*count;
                list->clear();
                std::stringstream pieces(text);
                for (std::string piece; std::getline(pieces, piece, ',');) {
                    const auto first = piece.find_first_not_of(" \t");
                    if (first == std::string::npos) continue;
                    list->push_back(piece.substr(first, piece.find_last_not_of(" \t") - first + 1));
                }
            });
    }
};

struct TextValue {
    std::shared_ptr<std::string> value = std::make_shared<std::string>();
    Binding<std::string> binding() const {
        auto v = value;
        return Binding<std::string>([v] { return *v; }, [v](std::string s) { *v = std::move(s); });
    }
};

View branchesRow(const NameList& list, const std::string& caption) {
    return VStack(HorizontalAlignment::leading, 6,
                  {Text(caption), TextField("Production branches", list.text())});
}

TEST(TextField, ShowsItsBindingAndWritesEveryKeystroke) {
    NameList list;
    *list.names = {"main"};
    ViewHost host(branchesRow(list, "Production"));
    host.resize(300, 80);
    ViewDriver driver(host);
    EXPECT_EQ(driver.text(Find::text("Production branches")), "main");

    driver.type(Find::text("Production branches"), ", dev");
    EXPECT_EQ(*list.names, (std::vector<std::string>{"main", "dev"}));
    EXPECT_EQ(*list.writes, 5);  // one write per key

    // A change made elsewhere shows once the field is no longer edited.
    driver.endEditing();
    *list.names = {"trunk"};
    host.rebuild();
    driver.settle();
    EXPECT_EQ(driver.text(Find::text("Production branches")), "trunk");
}

TEST(TextField, AFieldBeingTypedIntoKeepsItsTextUntilEditingEnds) {
    NameList list;
    ViewHost host(branchesRow(list, "Production"));
    host.resize(300, 80);
    ViewDriver driver(host);
    const Find field = Find::text("Production branches");

    // The binding reads "main" back after "main," is written; the field
    // keeps the comma the user typed, through every re-render.
    driver.type(field, "main,");
    EXPECT_EQ(*list.names, (std::vector<std::string>{"main"}));
    EXPECT_EQ(driver.text(field), "main,");
    host.setRoot(branchesRow(list, "Production (edited)"));
    driver.settle();
    EXPECT_EQ(driver.text(field), "main,");

    driver.type(field, " release");
    EXPECT_EQ(driver.text(field), "main, release");
    EXPECT_EQ(*list.names, (std::vector<std::string>{"main", "release"}));

    // Editing ends: the field shows the binding's value again.
    driver.type(field, ", ");
    EXPECT_EQ(driver.text(field), "main, release, ");
    driver.endEditing();
    EXPECT_EQ(driver.text(field), "main, release");
}

// A value changed by other means than the typing (a reset button) ends
// the editing: the field shows it, and the next key edits it.
TEST(TextField, AValueChangedElsewhereWhileTypingEndsTheEditing) {
    NameList list;
    ViewHost host(branchesRow(list, "Production"));
    host.resize(300, 80);
    ViewDriver driver(host);
    const Find field = Find::text("Production branches");
    driver.type(field, "trunk, ");
    ASSERT_EQ(driver.text(field), "trunk, ");

    *list.names = {"main", "master"};
    host.rebuild();
    driver.settle();
    EXPECT_EQ(driver.text(field), "main, master");
    driver.type(field, ", qa");
    EXPECT_EQ(*list.names, (std::vector<std::string>{"main", "master", "qa"}));

    // A render that finds the value the typing left keeps the typed text.
    driver.type(field, ",");
    host.rebuild();
    driver.settle();
    EXPECT_EQ(driver.text(field), "main, master, qa,");
}

TEST(TextField, TheSameLineEditKeepsItsFocusAcrossRenders) {
    NameList list;
    ViewHost host(branchesRow(list, "first"));
    host.resize(300, 80);
    ViewDriver driver(host);
    driver.type(Find::text("Production branches"), "ma");
    QLineEdit* edit = driver.widget<QLineEdit>(Find::text("Production branches"));
    ASSERT_TRUE(edit);
    ASSERT_TRUE(edit->hasFocus());

    host.setRoot(VStack(HorizontalAlignment::leading, 6,
                        {Text("a caption that grows\nover two lines"), TextField("Production branches", list.text())}));
    driver.settle();
    EXPECT_EQ(driver.widget<QLineEdit>(Find::text("Production branches")), edit);
    EXPECT_TRUE(edit->hasFocus());
    const Node* node = host.tree().root()->find([](const Node& n) { return n.as<ControlData>() != nullptr; });
    ASSERT_TRUE(node);
    EXPECT_EQ(edit->geometry().top(), static_cast<int>(node->frame.y));
    driver.type(Find::text("Production branches"), "in");
    EXPECT_EQ(*list.names, (std::vector<std::string>{"main"}));
}

// A token form: a secure field whose Return hands the trimmed token on and
// empties the field, as long as it is long enough.
struct TokenForm {
    std::shared_ptr<std::vector<std::string>> saved;
    View body(ViewContext& ctx) const {
        const Binding<std::string> token = ctx.state<std::string>("token", "");
        auto out = saved;
        auto submit = [token, out] {
            const std::string t = token.get();
            if (t.size() < 4) return;
            out->push_back(t);
            token.set("");
        };
        return HStack({SecureField("Token", token, "ghp_…"), Button("Sign in", submit)}).onSubmit(submit);
    }
};

TEST(TextField, ReturnSubmitsAndTheFieldTakesTheClearedValue) {
    auto saved = std::make_shared<std::vector<std::string>>();
    ViewHost host(TokenForm{saved});
    host.resize(300, 40);
    ViewDriver driver(host);
    const Find field = Find::text("Token");
    auto* edit = driver.widget<QLineEdit>(field);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit->placeholderText(), "ghp_…");

    driver.type(field, "abc");
    driver.submit(field);  // too short: nothing happens, the text stays
    EXPECT_TRUE(saved->empty());
    EXPECT_EQ(driver.text(field), "abc");

    driver.type(field, "def");
    driver.submit(field);
    EXPECT_EQ(*saved, (std::vector<std::string>{"abcdef"}));
    EXPECT_EQ(driver.text(field), "");
    EXPECT_TRUE(edit->hasFocus());
}

TEST(TextField, ADisabledFieldTakesNoInput) {
    TextValue text;
    *text.value = "kept";
    ViewHost host(TextField("Title pattern", text.binding()).disabled(true));
    host.resize(200, 30);
    ViewDriver driver(host);
    auto* edit = driver.widget<QLineEdit>(Find::text("Title pattern"));
    ASSERT_TRUE(edit);
    EXPECT_FALSE(edit->isEnabled());
    driver.type(Find::text("Title pattern"), "x");
    EXPECT_EQ(*text.value, "kept");
}

TEST(TextField, NameRoleAndTooltipReachTheWidgetAsPlainText) {
    TextValue text;
    ViewHost host(HStack({TextField("", text.binding(), "<b>Filter</b> items").accessibilityLabel("Search"),
                          SecureField("Secret", text.binding())})
                      .help("Matches <i>titles</i> & tags"));
    host.resize(300, 30);
    ViewDriver driver(host);
    auto* search = driver.widget<QLineEdit>(Find::role(QAccessible::EditableText, 0));
    ASSERT_TRUE(search);
    EXPECT_EQ(search->accessibleName(), "Search");
    EXPECT_EQ(search->placeholderText(), "<b>Filter</b> items");  // a placeholder never reads markup
    // A tooltip would take markup: it is handed over escaped.
    EXPECT_EQ(search->toolTip(), "<p>Matches &lt;i&gt;titles&lt;/i&gt; &amp; tags</p>");
    EXPECT_EQ(driver.widget(Find::role(QAccessible::EditableText, 1)), driver.widget(Find::text("Secret")));
    // The fields speak as their widgets; the host itself lists no element for them.
    EXPECT_TRUE(host.accessibilityElements().empty());
}

}  // namespace
}  // namespace ovellin::view
