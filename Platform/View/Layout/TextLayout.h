// Breaks text into lines: wraps at line-break opportunities within a width
// (characters of a word too long for a line wrap on their own), keeps at
// most a number of lines, truncates the last kept line with "…", and
// shrinks the font down to a minimum scale before truncating.
#pragma once
#include <memory>
#include <optional>
#include <vector>

#include "Platform/View/Environment.h"
#include "Platform/View/Layout/TextMeasurer.h"
#include "Platform/View/Node/Node.h"

namespace ovellin::view {

// The text split into runs, paragraphs and break opportunities, with
// measured widths cached per scale; built once per text node.
struct PreparedText;
std::shared_ptr<PreparedText> prepareText(const std::vector<ResolvedRun>& runs);

struct TextLayoutOptions {
    std::optional<double> maxWidth;   // nothing or infinity: lines break only at line feeds
    std::optional<double> maxHeight;  // lines beyond it are dropped (one line always stays)
    std::optional<int> lineLimit;
    TruncationMode truncationMode = TruncationMode::tail;
    double minimumScaleFactor = 1.0;
};

struct TextLayoutResult {
    std::vector<TextLine> lines;  // only when laid out with pieces
    Size size;
    std::optional<double> firstBaseline;
    std::optional<double> lastBaseline;
    bool truncated = false;
    double scale = 1.0;
};

// Without `withPieces` the lines carry only their sizes (for measuring).
TextLayoutResult layoutText(const std::vector<ResolvedRun>& runs, PreparedText& prepared,
                            const TextLayoutOptions& options, const TextMeasurer& measurer, bool withPieces = true);

}  // namespace ovellin::view
