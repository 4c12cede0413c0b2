// The program's colours by the WCAG contrast ratio, in both appearances:
// every text colour on every background it is drawn on reads at 4.5:1,
// symbols and the marks of a selected state stand out at 3:1. Translucent
// colours are laid over what shows through them; a dashboard card over the
// worst desktop picture it can show: a black one under the light material
// and a white one under the dark material, at the default card background
// and at the most opaque. The focus ring stands out at 3:1 wherever it is
// drawn, and so does the edge of a control whose edge is its shape.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Ovellin/Dashboard/DesktopMaterial.h"
#include "Ovellin/Tray/BrandMark.h"
#include "OvellinUI/Components.h"
#include "OvellinUI/WatcherHeader.h"
#include "Platform/View/Style/StyleTable.h"

namespace ovellin {
namespace {
namespace colorcontrast {

struct Opaque {
    double red, green, blue;
};

// `top` laid over `below` the way a painter blends them (in sRGB).
Opaque over(const view::RGBA& top, const Opaque& below) {
    const double a = top.alpha;
    return {top.red * a + below.red * (1 - a), top.green * a + below.green * (1 - a),
            top.blue * a + below.blue * (1 - a)};
}

Opaque over(const view::Color& top, view::Appearance appearance, const Opaque& below) {
    return over(top.resolved(appearance), below);
}

double luminance(const Opaque& c) {
    auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

double contrast(const Opaque& a, const Opaque& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

const Opaque black{0, 0, 0};
const Opaque white{1, 1, 1};

std::string name(view::Appearance appearance) { return appearance == view::Appearance::dark ? "dark" : "light"; }

// A dashboard card's backdrop over the desktop picture `desktop`.
Opaque dashboardCard(view::Appearance appearance, double tint, const Opaque& desktop) {
    const view::Color material = DesktopMaterial::color(appearance).opacity(DesktopMaterial::opacity(tint));
    return over(DesktopCardStyle::fill(appearance, tint), appearance, over(material, appearance, desktop));
}

struct Ink {
    std::string name;
    view::Color color;
};

const Severity severities[] = {Severity::info, Severity::good, Severity::notice, Severity::warning, Severity::critical};

std::string severityName(Severity s) {
    switch (s) {
    case Severity::info: return "info";
    case Severity::good: return "good";
    case Severity::notice: return "notice";
    case Severity::warning: return "warning";
    case Severity::critical: return "critical";
    }
    return "?";
}

// The colours text is drawn in anywhere on a card, the panel or a window.
std::vector<Ink> textInks() {
    std::vector<Ink> inks{{"primary", view::Color::primary()},
                          {"secondary", view::Color::secondary()},
                          {"tertiary", view::Color::tertiary()},
                          {"accent (links, +N more)", view::Color::tint()},
                          {"orange (errors, notes)", view::Color::orange()},
                          {"blue (channel tag)", view::Color::blue()}};
    for (Severity s : severities) {
        inks.push_back({"severity " + severityName(s), ui::color(s)});
        inks.push_back({"key figure " + severityName(s), ui::keyFigureColor(s)});
    }
    return inks;
}

// The colours of symbols: severity symbols, card header symbols, the brand mark, menus' ellipses.
std::vector<Ink> symbolInks() {
    std::vector<Ink> inks{{"brand mark", brandColor()}, {"tertiary (ellipsis)", view::Color::tertiary()}};
    for (Severity s : severities) inks.push_back({"header symbol " + severityName(s), ui::headerTint(s)});
    return inks;
}

struct Backdrop {
    std::string name;
    Opaque color;
    bool cards;  // cards (with chips and key figures) are drawn on it, not only labels
};

std::vector<Backdrop> backdrops(view::Appearance a) {
    const Opaque window = over(view::Color(view::SemanticColor::windowBackground), a, black);
    const Opaque control = over(view::Color(view::SemanticColor::controlBackground), a, black);
    const Opaque worstDesktop = a == view::Appearance::dark ? white : black;
    return {
        {"window (panel, settings, show-all)", window, true},
        {"control background (forms, bezels)", control, true},
        {"dashboard card at the default background", dashboardCard(a, 0.82, worstDesktop), true},
        {"dashboard card at the most opaque", dashboardCard(a, 1.0, worstDesktop), true},
        {"search row", over(view::Color::primary().opacity(0.1 * 0.5), a, window), false},
        {"selected row on the window", over(view::Color::accentColor().opacity(0.2), a, window), false},
        {"selected row on a control", over(view::Color::accentColor().opacity(0.2), a, control), false},
    };
}

TEST(ColorContrast, EveryTextReadsOnEveryBackgroundInBothAppearances) {
    std::vector<std::string> failures;
    auto check = [&](double ratio, double least, const std::string& what) {
        if (ratio < least) failures.push_back(what + ": " + std::to_string(ratio));
    };
    for (view::Appearance a : {view::Appearance::light, view::Appearance::dark}) {
        for (const Backdrop& b : backdrops(a)) {
            const std::string where = " on " + b.name + " (" + name(a) + ")";
            for (const Ink& ink : textInks()) {
                const bool label = ink.name == "primary" || ink.name == "secondary" || ink.name == "tertiary";
                if (!b.cards && !label) continue;
                check(contrast(over(ink.color, a, b.color), b.color), 4.5, ink.name + where);
            }
            for (const Ink& ink : symbolInks())
                if (b.cards) check(contrast(over(ink.color, a, b.color), b.color), 3.0, ink.name + where);
            if (!b.cards) continue;
            // A chip: its text in its colour on a capsule of that colour at 0.14.
            for (Severity s : severities) {
                const Opaque capsule = over(ui::color(s).opacity(0.14), a, b.color);
                check(contrast(over(ui::color(s), a, capsule), capsule), 4.5, "chip " + severityName(s) + where);
            }
            // The install-channel tag: its text on its colour at 0.15.
            for (const view::Color& tag : {view::Color::orange(), view::Color::blue()}) {
                const Opaque capsule = over(tag.opacity(0.15), a, b.color);
                check(contrast(over(tag, a, capsule), capsule), 4.5, "channel tag" + where);
            }
        }
        const std::string in = " (" + name(a) + ")";
        // The sample-data banner and tag.
        const Opaque wash = over(brandWashColor(), a, black);
        check(contrast(over(brandColor(), a, wash), wash), 4.5, "brand text on its wash" + in);
        check(contrast(over(view::Color::secondary(), a, wash), wash), 4.5, "secondary on the brand wash" + in);
        // The selected settings tab: its title in the accent on the accent at 0.14.
        const view::Color selectedTab = view::Color::accentColor().opacity(0.14);
        const Opaque tabFill = over(selectedTab, a, over(view::Color(view::SemanticColor::windowBackground), a, black));
        check(contrast(over(view::Color::accentColor(), a, tabFill), tabFill), 4.5, "selected settings tab" + in);
        // Labels on filled buttons and on the selected segment.
        for (const view::Color& fill : {view::Color::accentColor(), view::Color::red()}) {
            const Opaque bezel = over(fill, a, black);
            check(contrast(over(view::Color::onAccent(), a, bezel), bezel), 4.5, "label on a prominent fill" + in);
        }
        // The selected segment stands out from the unselected ones and the window around them.
        const Opaque selected = over(view::Color::accentColor(), a, black);
        check(contrast(selected, over(view::Color(view::SemanticColor::controlBackground), a, black)), 3.0,
              "selected segment against an unselected one" + in);
        check(contrast(selected, over(view::Color(view::SemanticColor::windowBackground), a, black)), 3.0,
              "selected segment against the window" + in);
    }
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

// The keyboard focus ring, in both appearances: its outer line stands out
// from every background a focused element stands on, its inner line (the
// halo) from the fills an element can have to its edge (a prominent or
// destructive button, the selected segment), and the two lines from each
// other, so the ring shows next to a fill and on a plain background alike.
TEST(ColorContrast, TheFocusRingStandsOutOnEveryBackgroundAndNextToEveryFill) {
    std::vector<std::string> failures;
    auto check = [&](double ratio, const std::string& what) {
        if (ratio < 3.0) failures.push_back(what + ": " + std::to_string(ratio));
    };
    for (view::Appearance a : {view::Appearance::light, view::Appearance::dark}) {
        const std::string in = " (" + name(a) + ")";
        const Opaque ring = over(view::Color(view::SemanticColor::focusRing), a, black);
        const Opaque halo = over(view::Color(view::SemanticColor::focusRingHalo), a, black);
        check(contrast(ring, halo), "ring against its halo" + in);
        std::vector<Backdrop> grounds = backdrops(a);
        grounds.push_back({"the sample-data banner's wash", over(brandWashColor(), a, black), false});
        for (const Backdrop& ground : grounds) check(contrast(ring, ground.color), "ring on " + ground.name + in);
        for (const view::Color& fill : {view::Color::accentColor(), view::Color::red()})
            check(contrast(halo, over(fill, a, black)), "halo next to a prominent fill" + in);
        // The settings window's tab bar draws its own ring, in the accent, inside the selected tab.
        const Opaque window = over(view::Color(view::SemanticColor::windowBackground), a, black);
        const Opaque tab = over(view::Color::accentColor().opacity(0.14), a, window);
        check(contrast(over(view::Color::accentColor(), a, tab), tab), "the tab bar's ring on its tab" + in);
    }
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

// The edge of a control whose edge is its shape (a check box, a radio
// button, a text field, a picker, a stepper, a slider, a segment not
// chosen), in both appearances: 3:1 against the window around it, the
// section it may stand in and its own fill (the control background); the
// native controls' own drawing is checked pixel by pixel in ViewQtTests.
TEST(ColorContrast, TheControlBorderStandsOutFromTheWindowAndTheControlsFill) {
    std::vector<std::string> failures;
    for (view::Appearance a : {view::Appearance::light, view::Appearance::dark}) {
        const Opaque border = over(view::Color(view::SemanticColor::controlBorder), a, black);
        const std::pair<const char*, view::SemanticColor> grounds[] = {
            {"the window", view::SemanticColor::windowBackground},
            {"a section or the control's fill", view::SemanticColor::controlBackground}};
        for (const auto& [ground, color] : grounds) {
            const double ratio = contrast(border, over(view::Color(color), a, black));
            if (ratio < 3.0)
                failures.push_back(std::string("border on ") + ground + " (" + name(a) + "): " + std::to_string(ratio));
        }
    }
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

// The reference points of the ratio itself, so the check above measures what WCAG measures.
TEST(ColorContrast, TheRatioIsWcagsRelativeLuminanceRatio) {
    EXPECT_NEAR(contrast(black, white), 21.0, 1e-9);
    EXPECT_NEAR(contrast(white, white), 1.0, 1e-9);
    // #767676 on white: the lightest grey that passes 4.5:1.
    EXPECT_NEAR(contrast({118 / 255.0, 118 / 255.0, 118 / 255.0}, white), 4.54, 0.01);
    // Black at half opacity on white is a mid grey.
    EXPECT_NEAR(contrast(over(view::RGBA{0, 0, 0, 0.5}, white), white), 3.98, 0.01);
}

}  // namespace colorcontrast
}  // namespace
}  // namespace ovellin
