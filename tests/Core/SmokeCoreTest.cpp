/*
 * One test that succeeds at once, so a run proves that the test program links and starts.
 */
#include <gtest/gtest.h>

TEST(CoreModule, Builds) { SUCCEED(); }
