// An address the test writes out in full, shared by the GitHub and watcher
// test helpers so that one definition serves every test of the program.
#pragma once
#include <stdexcept>
#include <string>

#include "Platform/Foundation/URL.h"

namespace ovellin::testing {

inline URL url(const std::string& text) {
    auto parsed = URL::parse(text);
    if (!parsed) throw std::invalid_argument("not a URL: " + text);
    return *parsed;
}

}  // namespace ovellin::testing
