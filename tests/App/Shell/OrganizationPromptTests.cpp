// The native organization prompt on the offscreen platform, answered by the
// test as a user would: what it shows, what it returns, and that the model
// watches only the cleaned login of what was typed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QTimer>

#include <functional>

#include "Ovellin/Shell/OrganizationPrompt.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "tests/App/Model/AppModelTestSupport.h"

namespace ovellin {
namespace {

// Copied out of the dialog while it is open, because the test looks at it only after the prompt
// has returned. The format starts as AutoText, so a missing label cannot pass for plain text.
struct Seen {
    QString title, message, placeholder, accept, cancel;
    Qt::TextFormat messageFormat = Qt::AutoText;
    QRect frame;  // where the prompt stood
};

// Answers the next prompt: types `typed` and presses the accept button, or
// presses cancel when there is nothing to type.
void answerNextPrompt(std::optional<QString> typed, Seen* seen = nullptr) {
    // The timer fires only once an event loop runs, here the one the open prompt spins. So this is
    // called before the prompt is asked for, and `seen` must live until the prompt returns.
    // `typed` is captured by value because the function has returned by then.
    QTimer::singleShot(0, [typed, seen] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr) << "no prompt is open";
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
        QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
        // Everything is read before a button is pressed, since the press ends the dialog.
        if (seen) {
            seen->title = dialog->windowTitle();
            auto* label = dialog->findChild<QLabel*>();
            seen->message = label ? label->text() : QString();
            seen->messageFormat = label ? label->textFormat() : Qt::AutoText;
            auto* field = dialog->findChild<QLineEdit*>();
            seen->placeholder = field ? field->placeholderText() : QString();
            seen->accept = ok ? ok->text() : QString();
            seen->cancel = cancel ? cancel->text() : QString();
            seen->frame = dialog->frameGeometry();
        }
        // An empty string still counts as typed and is accepted; only nullopt cancels.
        if (typed) {
            dialog->findChild<QLineEdit*>()->setText(*typed);
            ok->click();
        } else {
            cancel->click();
        }
    });
}

TEST(OrganizationPromptTest, ShowsTheModelsTextsAsPlainTextAndReturnsWhatWasTyped) {
    OrganizationPromptTexts texts = AppModel::organizationPromptTexts();
    texts.title = "Watch <b>another</b>";
    Seen seen;
    answerNextPrompt(QStringLiteral(" acme-labs "), &seen);
    EXPECT_EQ(askOrganization(texts), " acme-labs ") << "the model cleans the text, not the prompt";
    EXPECT_EQ(seen.title.toStdString(), texts.title);
    EXPECT_EQ(seen.message.toStdString(), texts.message);
    EXPECT_EQ(seen.messageFormat, Qt::PlainText);
    EXPECT_EQ(seen.placeholder.toStdString(), "e.g. acme-labs");
    EXPECT_EQ(seen.accept.toStdString(), "Watch");
    EXPECT_EQ(seen.cancel.toStdString(), "Cancel");

    // Cancelling gives nullopt, which a caller can tell from an accepted empty text.
    answerNextPrompt(std::nullopt);
    EXPECT_EQ(askOrganization(texts), std::nullopt);
}

// The prompt stands over the middle of the window it was asked from (the
// first-run window), not at the screen's edge.
TEST(OrganizationPromptTest, OpensCentredOverTheActiveWindow) {
    QWidget firstRun;
    firstRun.setWindowTitle("Welcome to Ovellin");
    firstRun.setGeometry(500, 300, 520, 480);
    firstRun.show();
    firstRun.activateWindow();
    // activateWindow is only a request to the window system, so the active window is also set
    // directly; the next line makes sure of it before the prompt is placed by it.
    QApplication::setActiveWindow(&firstRun);
    ASSERT_EQ(QApplication::activeWindow(), &firstRun);

    Seen seen;
    answerNextPrompt(std::nullopt, &seen);
    askOrganization(AppModel::organizationPromptTexts());
    // A default QRect is invalid, so this fails if the prompt was never looked at, before its
    // position is compared.
    ASSERT_TRUE(seen.frame.isValid());
    // The distance is the horizontal and vertical offsets added up: 4 and 6 make 10 and pass, 8
    // and 3 make 11 and fail. The slack allows for rounding and window frames.
    const QPoint offset = seen.frame.center() - firstRun.frameGeometry().center();
    EXPECT_LE(offset.manhattanLength(), 10) << "prompt at " << seen.frame.x() << "," << seen.frame.y();
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class OrganizationPromptModelTest : public testing::AppModelFixture {};

TEST_F(OrganizationPromptModelTest, TheModelWatchesOnlyTheCleanedLoginOfWhatWasTyped) {
    AppModel::Dependencies d = dependencies();
    // Puts the real prompt behind the model's hook, so each answer travels from the dialog through
    // the model into its settings.
    d.desktop.askOrganization = [](const OrganizationPromptTexts& texts) { return askOrganization(texts); };
    model = std::make_unique<AppModel>(std::move(d));

    // The rows share one model and run in order, so `watched` is the organization after that row,
    // not just its own result. The foreign address and the cancelled prompt must leave "acme-labs"
    // from before, and the last row shows that a valid login still replaces it.
    const struct {
        std::optional<QString> typed;  // nothing: cancelled
        const char* watched;
    } answers[] = {
        {QStringLiteral("  https://github.com/acme-labs/ "), "acme-labs"},
        {QStringLiteral("acme labs"), "acme-labs"},
        {QStringLiteral("https://evil.example/other"), "acme-labs"},
        {std::nullopt, "acme-labs"},
        {QStringLiteral("other-org"), "other-org"},
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.typed ? answer.typed->toStdString() : "cancelled");
        // Queued anew for each row, because one call answers one prompt.
        answerNextPrompt(answer.typed);
        model->watchOtherOrganization();
        EXPECT_EQ(model->settings().org, answer.watched);
    }
}

TEST_F(OrganizationPromptModelTest, AnotherGitHubServerIsNamedAndItsAddressesAreUnderstood) {
    // The hosts are shared by the whole process. The destructor puts the standard ones back even
    // if an assertion or exception leaves the test early, so later tests do not see this server.
    struct Restore {
        ~Restore() { GitHubHosts::setCurrent(GitHubHosts::standard()); }
    } restore;
    GitHubHosts::setCurrent(GitHubHosts{*URL::parse("http://127.0.0.1:8080/api"), *URL::parse("http://127.0.0.1:8080")});
    // The example in the message must name the current server with its port and without the
    // scheme, so the text has to be built after the hosts are set.
    EXPECT_NE(AppModel::organizationPromptTexts().message.find("as in 127.0.0.1:8080/<login>."), std::string::npos)
        << AppModel::organizationPromptTexts().message;

    AppModel::Dependencies d = dependencies();
    d.desktop.askOrganization = [](const OrganizationPromptTexts& texts) { return askOrganization(texts); };
    model = std::make_unique<AppModel>(std::move(d));
    // The same server as set above, with a trailing slash: only the path's "acme-labs" may end up
    // in the settings.
    answerNextPrompt(QStringLiteral("http://127.0.0.1:8080/acme-labs/"));
    model->watchOtherOrganization();
    EXPECT_EQ(model->settings().org, "acme-labs");
}

}  // namespace
}  // namespace ovellin
