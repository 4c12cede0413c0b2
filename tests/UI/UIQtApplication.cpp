/*
 * Creates the process's QApplication from a Google Test environment that is registered during
 * static initialisation, before any test runs.
 */
#include <QApplication>

#include "UITestSupport.h"

namespace ovellin::ui::testing {

void ensureQtApplication() {
    if (QCoreApplication::instance()) return;
    // A platform already chosen in the environment is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so these must outlive it.
    static int argc = 1;
    static char name[] = "UITests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

namespace {
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ensureQtApplication(); }
};
// Google Test takes ownership of the environment and deletes it.
[[maybe_unused]] const auto* registered = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
}  // namespace

}  // namespace ovellin::ui::testing
