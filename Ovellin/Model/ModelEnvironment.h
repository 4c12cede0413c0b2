// The application model in the view environment: hosts put it there, and
// views that read or act on the model take it from there.
#pragma once
#include "Platform/View/Environment.h"

namespace ovellin {

class AppModel;

struct AppModelKey {
    using Value = AppModel*;
    static Value defaultValue() { return nullptr; }
};

}  // namespace ovellin
