/*
 * Passes without a check of its own once the program builds and runs.
 */
#include <gtest/gtest.h>

TEST(AppModule, Builds) { SUCCEED(); }
