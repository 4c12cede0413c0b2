/*
 * Turns styled runs into lines of placed pieces, or into just their total size. prepareText joins
 * the runs into one UTF-16 string and splits it into paragraphs and words, work that depends on
 * neither width nor scale. layoutText then calls layoutAtScale one or more times; each call wraps
 * with breakLines, cuts the last kept line with truncateLine if needed, and adds up the sizes. A
 * Breaker answers the width questions of one such call from advances cached in PreparedText. That
 * cache is keyed by scale alone, so a PreparedText has to be passed with the same runs and
 * measurer throughout.
 */
#include "Platform/View/Layout/TextLayout.h"

#include <algorithm>
#include <cmath>

#include "Platform/Foundation/Unicode.h"

namespace ovellin::view {

namespace {

constexpr std::u16string_view kEllipsis = u"\u2026";

// Tests single UTF-16 units, so a carriage return and the line feed after it both match;
// prepareText joins such a pair into one break.
bool isLineFeed(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x0B || c == 0x0C || c == 0x85;
}
// Other spaces, such as the no-break space, are not in this set: they count as part of the word
// and keep their width at the end of a line.
bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == 0x3000; }

// A word and the blanks after it; `hardBreak` when a line feed ends it.
struct Segment {
    // Offsets count UTF-16 code units in PreparedText::text: the word is [start, contentEnd), its
    // blanks are [contentEnd, end).
    std::size_t start;
    std::size_t contentEnd;
    std::size_t end;
    // Where the paragraph's text stops, before its line feed. All segments of a paragraph share
    // it, so truncation can reach past the line it starts on.
    std::size_t paragraphEnd;
    // Set on the last segment of a paragraph only; the line feed itself belongs to no segment and
    // so is never measured or drawn.
    bool hardBreak;
};

// Advances at one scale: prefix[i] is the width of the text before code
// unit i, summed over grapheme clusters measured one by one (so any range
// between cluster boundaries costs a subtraction), and the widths of each
// segment's word and blanks.
struct ScaledWidths {
    // The cache key, compared exactly. The scale search repeats the same arithmetic for the same
    // minimum, so it arrives at the same values again.
    double scale;
    std::vector<double> prefix;
    // content and blank run parallel to PreparedText::segments: one entry per segment, in the same
    // order.
    std::vector<double> content;
    std::vector<double> blank;
    std::vector<FontMetrics> runMetrics;  // per run
    std::vector<double> ellipsis;         // width of "…" per run
};

}  // namespace

// Everything but `widths` stays fixed once prepareText returns; `widths` grows as layouts ask for
// new scales, which is why layoutText takes the object by non-const reference.
struct PreparedText {
    std::u16string text;
    std::vector<std::size_t> runStarts;  // one per run, plus the end
    std::vector<Segment> segments;
    std::vector<std::size_t> graphemes;  // grapheme cluster boundaries, 0 and the end included
    std::vector<ScaledWidths> widths;
};

// With breaks allowed after blanks, "Hi there\nyou" gives the segments {0, 2, 3, 8}, {3, 8, 8, 8}
// with a hard break, and {9, 12, 12, 12}. Empty text returns early with no segments and no
// grapheme boundaries; layoutText checks for that before using either.
std::shared_ptr<PreparedText> prepareText(const std::vector<ResolvedRun>& runs) {
    auto p = std::make_shared<PreparedText>();
    for (const ResolvedRun& run : runs) {
        p->runStarts.push_back(p->text.size());
        p->text += run.text;
    }
    p->runStarts.push_back(p->text.size());
    const std::u16string& t = p->text;
    if (t.empty()) return p;

    p->graphemes = Unicode::graphemeBoundaries(t);

    std::size_t start = 0;
    while (true) {
        std::size_t end = start;
        while (end < t.size() && !isLineFeed(t[end])) ++end;
        const bool hasBreak = end < t.size();

        // An empty paragraph still gets a segment, so that two line feeds in a row leave an empty
        // line between them.
        if (start == end) {
            p->segments.push_back({start, start, start, end, hasBreak});
        } else {
            const std::u16string_view paragraph = std::u16string_view(t).substr(start, end - start);
            std::size_t segStart = start;
            for (const std::size_t offset : Unicode::lineBreakOpportunities(paragraph)) {
                // Break offsets are relative to the paragraph, while segments store offsets into
                // the whole text.
                const std::size_t b = start + offset;
                // Skips an opportunity at the paragraph's start or a repeated one, which would
                // make an empty segment.
                if (b <= segStart) continue;
                std::size_t contentEnd = b;
                while (contentEnd > segStart && isBlank(t[contentEnd - 1])) --contentEnd;
                p->segments.push_back({segStart, contentEnd, b, end, false});
                segStart = b;
            }
            // Whatever follows the last opportunity becomes a segment of its own. As the paragraph
            // is not empty here, at least one segment now exists for back() below.
            if (segStart < end) p->segments.push_back({segStart, end, end, end, false});
            p->segments.back().hardBreak = hasBreak;
        }
        if (!hasBreak) break;
        std::size_t next = end + 1;
        // Steps over both units of a CR LF pair: in "a\r\nb" the break is at 1 and the next
        // paragraph starts at 3, not at an empty one at 2.
        if (t[end] == u'\r' && next < t.size() && t[next] == u'\n') ++next;
        start = next;
        if (start == t.size()) {
            // A final line feed opens an empty last line.
            p->segments.push_back({start, start, start, start, false});
            break;
        }
    }
    return p;
}

namespace {

// Measures the prepared text at one scale. It holds references to the runs, the text and the
// measurer and owns none of them, so it must not outlive them; layoutAtScale makes a new one for
// each call.
class Breaker {
public:
    Breaker(const std::vector<ResolvedRun>& runs, PreparedText& p, const TextMeasurer& m, double scale)
        : runs_(runs), p_(p), m_(m), scale_(scale) {}

    // Scales a copy of the font, so the runs keep their own size and can be laid out again at
    // another scale.
    ResolvedFont fontOfRun(std::size_t run) const {
        ResolvedFont f = runs_[run].font;
        f.pointSize *= scale_;
        return f;
    }

    // upper_bound finds the first run starting after `pos`, and the one before it holds `pos`. For
    // runs "ab", "" and "c" the starts are 0, 2, 2, so position 2 gives run 2, the one with text.
    // The end marker is left out of the search, so a position at the end of the text gives the
    // last run.
    std::size_t runAt(std::size_t pos) const {
        auto it = std::upper_bound(p_.runStarts.begin(), p_.runStarts.end() - 1, pos);
        std::size_t index = static_cast<std::size_t>(it - p_.runStarts.begin());
        index = index == 0 ? 0 : index - 1;
        // Empty runs share their start with the next run; skip them.
        while (index + 1 < runs_.size() && p_.runStarts[index + 1] == p_.runStarts[index]) ++index;
        return std::min(index, runs_.size() - 1);
    }

    // Width of [a, b) from the cluster advances (a and b on cluster boundaries).
    double width(std::size_t a, std::size_t b) const {
        if (b <= a) return 0;
        const std::vector<double>& prefix = scaled().prefix;
        return prefix[b] - prefix[a];
    }

    // Blanks at the end of a line hang past its edge: they never make it too wide.
    double trimmedWidth(std::size_t a, std::size_t e) const {
        while (e > a && isBlank(p_.text[e - 1])) --e;
        return width(a, e);
    }

    double ellipsisWidth(std::size_t run) const { return scaled().ellipsis[run]; }

    // Ascent, descent and leading are each the largest among the runs touched, and may come from
    // different runs. Runs with ascent 10 and descent 4, and ascent 12 and descent 2, give a line
    // of ascent 12 and descent 4.
    FontMetrics lineMetrics(std::size_t a, std::size_t e) const {
        FontMetrics m{};
        std::size_t pos = a;
        do {
            const std::size_t run = runAt(pos);
            const FontMetrics& fm = scaled().runMetrics[run];
            m.ascent = std::max(m.ascent, fm.ascent);
            m.descent = std::max(m.descent, fm.descent);
            m.leading = std::max(m.leading, fm.leading);
            pos = p_.runStarts[run + 1];
        } while (pos < e);
        return m;
    }

    // The advances at this scale, measured on first use.
    const ScaledWidths& scaled() const {
        // Remembered because width() comes through here for each cluster tried while breaking and
        // truncating.
        if (scaled_) return *scaled_;
        for (const ScaledWidths& w : p_.widths)
            if (w.scale == scale_) return *(scaled_ = &w);
        ScaledWidths w{scale_, std::vector<double>(p_.text.size() + 1, 0.0), {}, {}, {}, {}};
        for (std::size_t run = 0; run < runs_.size(); ++run) {
            w.runMetrics.push_back(m_.metrics(fontOfRun(run)));
            w.ellipsis.push_back(m_.width(kEllipsis, fontOfRun(run)));
        }
        const std::u16string_view text(p_.text);
        for (std::size_t k = 0; k + 1 < p_.graphemes.size(); ++k) {
            const std::size_t a = p_.graphemes[k], b = p_.graphemes[k + 1];
            // A cluster that spans two runs is measured whole, in the font of the run where it
            // starts.
            const double advance = m_.width(text.substr(a, b - a), fontOfRun(runAt(a)));
            // Offsets inside a cluster repeat the width at its start, so the whole advance is
            // counted at the cluster's last unit.
            for (std::size_t i = a + 1; i < b; ++i) w.prefix[i] = w.prefix[a];
            w.prefix[b] = w.prefix[a] + advance;
        }
        for (const Segment& seg : p_.segments) {
            w.content.push_back(w.prefix[seg.contentEnd] - w.prefix[seg.start]);
            w.blank.push_back(w.prefix[seg.end] - w.prefix[seg.contentEnd]);
        }
        // Keeps at most eight scales, dropping the oldest. Erasing and adding can both move the
        // entries, so a pointer taken from `widths` by one Breaker must not be used after another
        // has added a scale. Layouts run one after the other, each with its own Breaker, which
        // keeps to this.
        if (p_.widths.size() >= 8) p_.widths.erase(p_.widths.begin());
        p_.widths.push_back(std::move(w));
        return *(scaled_ = &p_.widths.back());
    }

    const std::vector<std::size_t>& graphemes() const { return p_.graphemes; }

    const std::u16string& text() const { return p_.text; }
    const std::vector<Segment>& segments() const { return p_.segments; }
    const std::vector<std::size_t>& runStarts() const { return p_.runStarts; }

private:
    const std::vector<ResolvedRun>& runs_;
    PreparedText& p_;
    const TextMeasurer& m_;
    double scale_;
    mutable const ScaledWidths* scaled_ = nullptr;
};

struct LineRange {
    std::size_t start;
    std::size_t end;  // content end (blanks at the end left out)
    std::size_t paragraphEnd;
};

// Fills lines greedily, word by word; a word longer than a line is broken
// between characters (at least one character per line).
std::vector<LineRange> breakLines(Breaker& b, double maxWidth) {
    std::vector<LineRange> lines;
    const auto& segs = b.segments();
    if (segs.empty()) return lines;
    const ScaledWidths& w = b.scaled();
    // Without a finite width only hard breaks end a line.
    const bool wrap = std::isfinite(maxWidth);

    bool open = false;
    LineRange current{0, 0, 0};
    double currentWidth = 0;
    // Width of the blanks after the last word, added only when another word joins the line. After
    // a break it is left unused, as the first word of a line sets the width afresh.
    double pendingBlank = 0;

    for (std::size_t i = 0; i < segs.size(); ++i) {
        const Segment& s = segs[i];
        const double sw = w.content[i];
        // With a maximum of 10, a word 4 wide, a blank of 1 and a word of 5 share a line, since
        // exactly 10 still fits; a word of 6 starts a new one.
        if (open && wrap && currentWidth + pendingBlank + sw > maxWidth) {
            lines.push_back(current);
            open = false;
        }
        if (!open) {
            current = LineRange{s.start, s.contentEnd, s.paragraphEnd};
            currentWidth = sw;
            open = true;
            // A word too long for a line starts on a line of its own, after the one before is
            // closed. With a maximum of 10 and five characters 4 wide, it gives two lines of two
            // characters; the fifth stays in `current`, 4 wide, and the next word may join it.
            if (wrap && sw > maxWidth) {
                const auto& g = b.graphemes();
                std::size_t lineStart = s.start;
                while (true) {
                    std::size_t fit = lineStart;
                    for (auto it = std::upper_bound(g.begin(), g.end(), lineStart); it != g.end() && *it <= s.contentEnd;
                         ++it) {
                        // The first cluster is taken even when it is too wide by itself. Otherwise
                        // `fit` would stay at lineStart and the loop would never move on.
                        if (fit > lineStart && b.width(lineStart, *it) > maxWidth) break;
                        fit = *it;
                    }
                    if (fit >= s.contentEnd) break;
                    lines.push_back(LineRange{lineStart, fit, s.paragraphEnd});
                    lineStart = fit;
                }
                current = LineRange{lineStart, s.contentEnd, s.paragraphEnd};
                currentWidth = b.width(lineStart, s.contentEnd);
            }
        } else {
            current.end = s.contentEnd;
            currentWidth += pendingBlank + sw;
        }
        pendingBlank = w.blank[i];
        // Closes the line even when it is empty, which is how an empty paragraph becomes a line.
        if (s.hardBreak) {
            lines.push_back(current);
            open = false;
        }
    }
    if (open) lines.push_back(current);
    return lines;
}

// What one line shows: text, the ellipsis, and for middle truncation more text.
struct ShownLine {
    // Drawn in the order [start, end), ellipsis, [resumeStart, resumeEnd), or with the ellipsis
    // first for `before`. The resume range stays empty except in middle truncation.
    std::size_t start;
    std::size_t end;
    enum class Ellipsis { none, before, after } ellipsis = Ellipsis::none;
    std::size_t resumeStart = 0;
    std::size_t resumeEnd = 0;
};

ShownLine truncateLine(Breaker& b, std::size_t lineStart, std::size_t contentEnd, double maxWidth, TruncationMode mode) {
    const auto& t = b.text();
    const std::size_t ellipsisRun = b.runAt(contentEnd > lineStart ? contentEnd - 1 : lineStart);
    const double room = maxWidth - b.ellipsisWidth(ellipsisRun);
    const auto& g = b.graphemes();
    auto trimEnd = [&](std::size_t e) {
        while (e > lineStart && isBlank(t[e - 1])) --e;
        return e;
    };
    // Nothing needs cutting if the text and the ellipsis fit together, as when only later
    // paragraphs were dropped. The ellipsis then goes at the end in every mode, to show that more
    // follows.
    if (!std::isfinite(maxWidth) || b.trimmedWidth(lineStart, contentEnd) <= room)
        return ShownLine{lineStart, trimEnd(contentEnd), ShownLine::Ellipsis::after};

    // The longest prefix [lineStart, p) that fits in `limit`.
    auto longestPrefix = [&](double limit) {
        // Bisects the cluster boundaries, which works because the trimmed width never shrinks as
        // the prefix grows. If not even one cluster fits, or the limit is negative, the prefix is
        // empty and only the ellipsis is left.
        std::size_t best = lineStart;
        auto lo = std::upper_bound(g.begin(), g.end(), lineStart);
        auto hi = std::upper_bound(g.begin(), g.end(), contentEnd);
        while (lo < hi) {
            auto mid = lo + (hi - lo) / 2;
            if (b.trimmedWidth(lineStart, *mid) <= limit) {
                best = *mid;
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return trimEnd(best);
    };
    // The longest suffix [s, contentEnd) that fits in `limit`, starting at or after `from`.
    auto longestSuffix = [&](std::size_t from, double limit) {
        // The mirror image: the width falls as the start moves right, so a fit sends the search
        // left for a longer suffix. Blanks at its front are then dropped, so that none follow the
        // ellipsis.
        std::size_t best = contentEnd;
        auto lo = std::lower_bound(g.begin(), g.end(), from);
        auto hi = std::upper_bound(g.begin(), g.end(), contentEnd);
        while (lo < hi) {
            auto mid = lo + (hi - lo) / 2;
            if (b.width(*mid, contentEnd) <= limit) {
                best = *mid;
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        while (best < contentEnd && isBlank(t[best])) ++best;
        return best;
    };

    switch (mode) {
    case TruncationMode::tail: return ShownLine{lineStart, longestPrefix(room), ShownLine::Ellipsis::after};
    case TruncationMode::head: {
        const std::size_t s = longestSuffix(lineStart, room);
        return ShownLine{s, contentEnd, ShownLine::Ellipsis::before};
    }
    case TruncationMode::middle: {
        const std::size_t head = longestPrefix(room / 2);
        // The tail gets all the room the head left, not just half. With room 10 and clusters 3
        // wide, the head may take 5 and uses 3, so the tail may take 7 and uses 6. Starting the
        // search at `head` keeps the two from overlapping.
        const std::size_t tail = longestSuffix(head, room - b.width(lineStart, head));
        return ShownLine{lineStart, head, ShownLine::Ellipsis::after, tail, contentEnd};
    }
    }
    return ShownLine{lineStart, contentEnd};
}

// Lays the text out at one scale; without `withPieces` only the lines'
// sizes are computed (enough for measuring).
TextLayoutResult layoutAtScale(const std::vector<ResolvedRun>& runs, PreparedText& prepared,
                               const TextLayoutOptions& options, const TextMeasurer& measurer, double scale,
                               bool withPieces) {
    TextLayoutResult r;
    r.scale = scale;
    const double maxWidth = options.maxWidth.value_or(infinity);
    Breaker b(runs, prepared, measurer, scale);
    const std::vector<LineRange> ranges = breakLines(b, maxWidth);
    if (ranges.empty()) return r;

    std::size_t allowed = ranges.size();
    // A limit of zero or less counts as one line.
    if (options.lineLimit)
        allowed = std::min<std::size_t>(allowed, static_cast<std::size_t>(std::max(1, *options.lineLimit)));
    if (options.maxHeight && std::isfinite(*options.maxHeight)) {
        double used = 0;
        std::size_t fit = 0;
        for (std::size_t i = 0; i < allowed; ++i) {
            used += b.lineMetrics(ranges[i].start, std::max(ranges[i].end, ranges[i].start + 1)).lineHeight();
            // The first line stays even if it is taller than the limit. The small tolerance keeps
            // a line whose sum lands just over the limit through rounding.
            if (used > *options.maxHeight + 0.001 && fit > 0) break;
            ++fit;
        }
        allowed = std::max<std::size_t>(1, fit);
    }

    std::vector<ShownLine> shown;
    shown.reserve(allowed);
    for (std::size_t i = 0; i < allowed; ++i) shown.push_back(ShownLine{ranges[i].start, ranges[i].end});

    // The last kept line is truncated when lines were left out or it is too wide.
    {
        const std::size_t last = shown.size() - 1;
        const bool linesDropped = ranges.size() > shown.size();
        const std::size_t start = ranges[last].start;
        // When lines were dropped, the last one is filled again from the rest of its paragraph
        // instead of stopping at its word break. With characters 1 wide, a width of 6 and one
        // line, "aaa bbb ccc" first wraps after "aaa" but is shown as "aaa b…".
        const std::size_t contentEnd = linesDropped ? ranges[last].paragraphEnd : ranges[last].end;
        if (linesDropped || b.trimmedWidth(start, contentEnd) > maxWidth + 0.001) {
            // Also set when only whole paragraphs were left out; layoutText reads it to decide
            // whether to try a smaller scale.
            r.truncated = true;
            shown[last] = truncateLine(b, start, contentEnd, maxWidth, options.truncationMode);
        }
    }

    double y = 0;
    for (const ShownLine& s : shown) {
        TextLine line;
        // Widths come from the cluster advances, so measuring and placing agree.
        auto addPiece = [&](std::size_t run, std::size_t a, std::size_t e, bool ellipsis) {
            const double width = ellipsis ? b.ellipsisWidth(run) : b.width(a, e);
            if (withPieces) {
                TextPiece piece;
                piece.run = run;
                piece.font = b.fontOfRun(run);
                piece.width = width;
                piece.text = ellipsis ? std::u16string(kEllipsis) : prepared.text.substr(a, e - a);
                // line.width is still the sum of the pieces before this one, so it has to be read
                // before the new width is added.
                piece.x = line.width;
                line.pieces.push_back(std::move(piece));
            }
            line.width += width;
        };
        // Splits the range where runs change, as each piece carries a single font.
        auto addRange = [&](std::size_t a, std::size_t e) {
            while (a < e) {
                const std::size_t run = b.runAt(a);
                const std::size_t runEnd = std::min(e, b.runStarts()[run + 1]);
                if (runEnd <= a) break;
                addPiece(run, a, runEnd, false);
                a = runEnd;
            }
        };
        const std::size_t ellipsisRun = b.runAt(s.end > s.start ? s.end - 1 : s.start);
        if (s.ellipsis == ShownLine::Ellipsis::before) addPiece(b.runAt(s.start), 0, 0, true);
        addRange(s.start, s.end);
        if (s.ellipsis == ShownLine::Ellipsis::after) addPiece(ellipsisRun, 0, 0, true);
        addRange(s.resumeStart, s.resumeEnd);

        const FontMetrics m = b.lineMetrics(s.start, std::max(s.end, s.start + 1));
        line.y = y;
        line.ascent = m.ascent;
        line.descent = m.descent;
        line.height = m.lineHeight();
        y += line.height;
        r.size.width = std::max(r.size.width, line.width);
        if (!r.firstBaseline) r.firstBaseline = line.baseline();
        r.lastBaseline = line.baseline();
        if (withPieces) r.lines.push_back(std::move(line));
    }
    r.size.height = y;
    return r;
}

}  // namespace

// Scales below 0.01 or above 1 are clamped, so text is never enlarged. Empty text or no runs give
// a default result, with no size and no baselines.
TextLayoutResult layoutText(const std::vector<ResolvedRun>& runs, PreparedText& prepared,
                            const TextLayoutOptions& options, const TextMeasurer& measurer, bool withPieces) {
    if (prepared.text.empty() || runs.empty()) return TextLayoutResult{};
    auto atScale = [&](double scale) { return layoutAtScale(runs, prepared, options, measurer, scale, withPieces); };
    TextLayoutResult result = atScale(1.0);
    const double minScale = std::clamp(options.minimumScaleFactor, 0.01, 1.0);
    if (!result.truncated || minScale >= 1.0) return result;

    // The smallest scale is tried before the search: if even that truncates, no scale in between
    // is tried and its truncated result is the answer.
    TextLayoutResult smallest = atScale(minScale);
    if (smallest.truncated) return smallest;
    // The largest scale at which nothing is truncated.
    double lo = minScale, hi = 1.0;
    TextLayoutResult best = std::move(smallest);
    // Bisects with `lo` always a scale that fits, `best` its layout, and `hi` one that truncates.
    // Seven halvings narrow the gap to 1/128 of the start: from a minimum of 0.5, to about 0.004.
    for (int i = 0; i < 7; ++i) {
        const double mid = (lo + hi) / 2;
        TextLayoutResult r = atScale(mid);
        if (r.truncated) {
            hi = mid;
        } else {
            lo = mid;
            best = std::move(r);
        }
    }
    return best;
}

}  // namespace ovellin::view
