// Qt widgets and tooltips guess whether a string is rich text. Text from
// outside (GitHub titles, messages) must never be taken for markup: these
// helpers turn plain text into an explicit, escaped form.
#pragma once
#include <QString>
#include <string>

namespace ovellin::view {

// Rich text that shows `text` as its characters, line breaks kept.
QString plainTextAsRichText(const std::string& text);

}  // namespace ovellin::view
