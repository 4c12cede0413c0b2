// Native form controls of the view layer: their kinds and sizes. A host
// shows each as a toolkit widget at the frame layout gives it.
#pragma once

namespace ovellin::view {

enum class ControlSize { mini, small, regular, large };

// A switch (check box) bound to a Bool, and an indeterminate progress indicator.
enum class ControlKind { toggle, progress };

}  // namespace ovellin::view
