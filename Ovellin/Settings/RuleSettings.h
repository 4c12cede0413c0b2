// The Rules tab: the team's conventions that the watchers read pull
// requests, branches and CI runs by (production branches and environments,
// hotfix patterns and labels, thresholds, the ticket pattern), and a button
// that puts them all back to their defaults. Every edit is one write of the
// model's settings; the tab keeps nothing of its own. A list field shows
// its list joined with ", " and stores the cleaned entries of what is typed
// on every keystroke; while it is being edited it keeps the raw text, so a
// comma can be typed.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "OvellinCore/Model/Rules.h"
#include "Platform/View/View.h"

namespace ovellin {

class AppModel;

struct RuleSettings {
    // One stepper of the "Thresholds" section.
    struct Threshold {
        std::int64_t Rules::*field;
        const char* label;  // a localization key with the value as %lld
        const char* labelForOne;  // its form for a value of exactly one
        std::int64_t minimum;
        std::int64_t maximum;
        std::int64_t step;
    };
    static const std::vector<Threshold>& thresholds();

    view::View body(view::ViewContext& context) const;

    // A list as its field shows it: the entries joined with ", ".
    static std::string joinedList(const std::vector<std::string>& list);
    // What a list field stores for `text`: the pieces between commas,
    // trimmed of horizontal white space, empty ones left out; order,
    // duplicates, letter case and inner spaces kept.
    static std::vector<std::string> parsedList(std::string_view text);
    // The two-way binding of a list field for the list at `field` of the model's rules.
    static view::Binding<std::string> listBinding(AppModel& model, std::vector<std::string> Rules::*field);
};

}  // namespace ovellin
