// The one URL reader the GitHub records' readers share. Their storage form
// goes through the shared helpers of Coding.h.
#pragma once
#include <optional>

#include "OvellinCore/Coding/JSON.h"
#include "Platform/Foundation/URL.h"

namespace ovellin::RecordCoding {

// A URL in GitHub's JSON: the text when it is an absolute URL, else nothing.
std::optional<URL> urlValue(const JSON& value);

}  // namespace ovellin::RecordCoding
