// Signing in with a token and the retry of the saved session.
#include "Ovellin/Model/AppModel.h"

namespace ovellin {

// The sign-in itself comes with the sign-in work; until then an attempt
// changes nothing.
Task<> AppModel::signIn(std::string, bool, int) { co_return; }

void AppModel::scheduleSavedSessionRetry(double) {}

}  // namespace ovellin
