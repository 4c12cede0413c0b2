// Native form controls of the view layer: their kinds, sizes and styles. A
// host shows each as a toolkit widget at the frame layout gives it.
#pragma once

namespace ovellin::view {

enum class ControlSize { mini, small, regular, large };

// A switch (check box) bound to a Bool; an indeterminate progress
// indicator; a one-line text field and its secure variant bound to a
// String; a picker drawn as a pop-up menu, as segments or as radio buttons,
// bound to a choice among its options; a stepper bound to an integer; a
// slider bound to a number.
enum class ControlKind {
    toggle,
    progress,
    textField,
    secureField,
    menuPicker,
    segmentedPicker,
    radioGroup,
    stepper,
    slider,
};

// `roundedBorder` is the platform's bezeled field; `plain` has neither
// border nor background (for a field inside a row that draws its own).
enum class TextFieldStyle { automatic, roundedBorder, plain };

// `automatic` and `menu` draw a pop-up button; `segmented` a row of
// segments; `radioGroup` a column of radio buttons.
enum class PickerStyle { automatic, menu, segmented, radioGroup };

}  // namespace ovellin::view
