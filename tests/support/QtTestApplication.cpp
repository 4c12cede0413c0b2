// Every Qt-using test program gets one QApplication on the offscreen
// platform before its first test.
#include <gtest/gtest.h>

#include <QApplication>

namespace ovellin::testing {
namespace {

void ensureQtApplication() {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "OvellinTests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ensureQtApplication(); }
};
[[maybe_unused]] const auto* registered = ::testing::AddGlobalTestEnvironment(new QtEnvironment);
}  // namespace

}  // namespace ovellin::testing
