/*
 * Passes as soon as the test program builds, links and runs.
 */
#include <gtest/gtest.h>

TEST(WidgetsModule, Builds) { SUCCEED(); }
