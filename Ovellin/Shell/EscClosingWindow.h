// The window of the show-all list: an ordinary top-level window that closes
// when the cancel keys reach it (Escape, or Ctrl+period), and whose content
// (a view host) can be replaced while the window, its frame and its other
// properties stay. It paints the window background of the current appearance
// and gives its native controls (the search field) that appearance's colours.
#pragma once
#include <QWidget>

namespace ovellin {

class EscClosingWindow : public QWidget {
public:
    explicit EscClosingWindow(QWidget* parent = nullptr);

    // Puts `content` in, filling the window; the previous content goes.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The window background of the appearance the content is drawn in.
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_ = nullptr;
};

}  // namespace ovellin
