/*
 * Gives the UIModule suite one test that passes whenever the test binary starts.
 */
#include <gtest/gtest.h>

TEST(UIModule, Builds) { SUCCEED(); }
