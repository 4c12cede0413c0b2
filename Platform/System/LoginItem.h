// The application's own login item: an XDG autostart entry that starts it
// when the user logs in.
#pragma once

namespace ovellin {

// As the system reports the item: not registered, enabled, waiting for the
// user's approval, or not found.
enum class LoginItemStatus { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

}  // namespace ovellin
