/*
 * Passes whenever the view test program builds, links and runs.
 */
#include <gtest/gtest.h>

TEST(ViewModule, Builds) { SUCCEED(); }
