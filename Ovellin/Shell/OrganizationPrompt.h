// The native prompt for an organization that is not listed: a modal text
// dialog with the model's texts, centred over the active window. Returns
// what was typed, untouched (the model cleans it), or nothing when cancelled.
#pragma once
#include <optional>
#include <string>

#include "Ovellin/Model/AppModel.h"

class QWidget;

namespace ovellin {

std::optional<std::string> askOrganization(const OrganizationPromptTexts& texts, QWidget* parent = nullptr);

}  // namespace ovellin
