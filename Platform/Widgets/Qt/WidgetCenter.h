// What the application asks of the widget host: reload every timeline (the
// running host over the session bus; when none answers and widgets are
// placed, the host program is started, which reads everything afresh),
// bring the widgets forward for the keyboard, and
// the families of the placed widgets, which its usage statistics count.
// Main thread.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace ovellin::widgethost {

class WidgetCenter {
public:
    // The host program's file name, installed beside the application.
    static constexpr const char* hostProgramName = "ovellin-widgets";

    WidgetCenter(std::filesystem::path hostProgram, std::filesystem::path container);

    // Returns at once; `answered` (optional) learns whether a running host took it.
    void reloadAllTimelines(std::function<void(bool answered)> answered = nullptr) const;
    // Asks the running host to bring its widgets forward with the keyboard
    // focus on the first; when none answers, starts it as a reload does.
    void showWidgets(std::function<void(bool answered)> answered = nullptr) const;
    // One family per placed widget, in the order they were placed.
    std::vector<std::string> currentFamilies() const;

private:
    void startHostUnless(bool answered) const;

    std::filesystem::path hostProgram_;
    std::filesystem::path container_;
};

}  // namespace ovellin::widgethost
