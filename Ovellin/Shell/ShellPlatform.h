// What the application shell asks of the desktop: the activation policy
// (whether the application's windows show in the task bar), activating the
// application, the key window, bringing windows forward and the screens'
// visible areas. QtShellPlatform is the real one; tests give a fake.
// UI thread only.
#pragma once
#include <QPointer>
#include <QRect>
#include <memory>
#include <optional>
#include <vector>

class QObject;
class QWidget;

namespace ovellin {

// Regular: the application's windows show in the task bar. Accessory: only
// the tray icon stands for it.
enum class ActivationPolicy { regular, accessory };

class ShellPlatform {
public:
    virtual ~ShellPlatform() = default;

    virtual ActivationPolicy activationPolicy() const = 0;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    // Brings the application forward, whatever else is active.
    virtual void activate() = 0;
    virtual bool isActive() const = 0;
    // The window that takes the keyboard, if it is one of this application's.
    virtual QWidget* keyWindow() const = 0;

    // Shows the window and brings it in front of the others, minimized or not.
    virtual void orderFront(QWidget& window) = 0;
    // The same, and it takes the keyboard.
    virtual void makeKeyAndOrderFront(QWidget& window) = 0;
    // Restores a minimized window.
    virtual void deminiaturize(QWidget& window) = 0;
    virtual bool isMiniaturized(const QWidget& window) const = 0;

    // The visible area of the main screen (the primary one), or of the
    // screen the window is on; nothing without one.
    virtual std::optional<QRect> mainScreenArea() const = 0;
    virtual std::optional<QRect> screenArea(const QWidget& window) const = 0;

    // A window the policy decides for: shown in the task bar or not.
    virtual void adopt(QWidget& window) = 0;
};

// The desktop through Qt. The policy starts as accessory (a tray
// application); an accessory window is a tool window that also asks to be
// left out of the task bar (under X11, each time it is shown or brought
// forward), since task bars differ on tool windows. Changing the kind of a
// shown window makes the toolkit hide it: such windows are shown again at
// once, and the shell brings them forward.
class QtShellPlatform final : public ShellPlatform {
public:
    QtShellPlatform();
    ~QtShellPlatform() override;
    ActivationPolicy activationPolicy() const override { return policy_; }
    void setActivationPolicy(ActivationPolicy policy) override;
    void activate() override;
    bool isActive() const override;
    QWidget* keyWindow() const override;
    void orderFront(QWidget& window) override;
    void makeKeyAndOrderFront(QWidget& window) override;
    void deminiaturize(QWidget& window) override;
    bool isMiniaturized(const QWidget& window) const override;
    std::optional<QRect> mainScreenArea() const override;
    std::optional<QRect> screenArea(const QWidget& window) const override;
    void adopt(QWidget& window) override;

private:
    void applyPolicy(QWidget& window);

    ActivationPolicy policy_ = ActivationPolicy::accessory;
    std::vector<QPointer<QWidget>> windows_;
    std::unique_ptr<QObject> showWatcher_;  // the task bar state before each showing
};

}  // namespace ovellin
