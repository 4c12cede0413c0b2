// Environment values: settings that travel down the view tree (font, text
// options, foreground style, button style, the open-URL action) plus typed
// keys that programs add for their own values.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <typeindex>

#include "Platform/Foundation/URL.h"
#include "Platform/View/Style/Color.h"
#include "Platform/View/Style/Controls.h"
#include "Platform/View/Style/Font.h"

namespace ovellin::view {

enum class TruncationMode { head, middle, tail };
// `plain` draws only the label; `automatic` is the platform's default
// style (drawn like `plain`), and so is `borderless`; `link` draws the label
// in the tint colour; `bordered` puts the label on a rounded bezel,
// `borderedProminent` on one filled with the accent colour.
enum class ButtonStyle { automatic, plain, bordered, borderedProminent, borderless, link };
enum class LabelStyle { automatic, titleAndIcon, titleOnly, iconOnly };

// Opens an address; a host may install its own (tests record links).
using OpenURLAction = std::function<void(const URL&)>;

// A program's own environment entry:
//   struct MyKey { using Value = int; static Value defaultValue() { return 0; } };
template <class K>
concept EnvironmentKey = requires {
    typename K::Value;
    { K::defaultValue() } -> std::convertible_to<typename K::Value>;
};

class EnvironmentValues {
public:
    Font font = Font::system(TextStyle::body);
    std::optional<FontWeight> fontWeight;
    bool monospacedDigits = false;
    // Nothing means the primary colour.
    std::optional<ShapeStyle> foregroundStyle;
    std::optional<int> lineLimit;
    TruncationMode truncationMode = TruncationMode::tail;
    double minimumScaleFactor = 1.0;
    ImageScale imageScale = ImageScale::medium;
    ButtonStyle buttonStyle = ButtonStyle::automatic;
    LabelStyle labelStyle = LabelStyle::automatic;
    ControlSize controlSize = ControlSize::regular;
    TextFieldStyle textFieldStyle = TextFieldStyle::automatic;
    PickerStyle pickerStyle = PickerStyle::automatic;
    // Controls keep their labels as their accessible names but do not show them.
    bool labelsHidden = false;
    // Set inside a Form: a labelled control stands at the trailing end of its row.
    bool inForm = false;
    // Texts below can be selected and copied.
    bool textSelectable = false;
    // Run when the user submits a text field below (Return); nothing: no action.
    std::function<void()> onSubmit;
    // False below a disabled view: its buttons, links and controls do not act.
    bool isEnabled = true;
    // Nothing: the host's default (the desktop's browser).
    OpenURLAction openURL;

    template <EnvironmentKey K>
    typename K::Value get() const {
        if (custom_) {
            auto it = custom_->find(std::type_index(typeid(K)));
            if (it != custom_->end()) return *static_cast<const typename K::Value*>(it->second.get());
        }
        return K::defaultValue();
    }

    template <EnvironmentKey K>
    void set(typename K::Value value) {
        auto copy = custom_ ? std::make_shared<Map>(*custom_) : std::make_shared<Map>();
        (*copy)[std::type_index(typeid(K))] =
            std::make_shared<const typename K::Value>(std::move(value));
        custom_ = std::move(copy);
    }

private:
    using Map = std::map<std::type_index, std::shared_ptr<const void>>;
    std::shared_ptr<const Map> custom_;  // shared and copied on write
};

}  // namespace ovellin::view
