#pragma once

#include <QPointer>
#include <QWidget>

namespace knackmap::windows {

class AboutView;

// Owns the one About window. Created on first use and kept for the life of the process; closing the
// window only hides it, so the next showing brings back the same window, place and state.
class AboutWindowController
{
public:
    static AboutWindowController &shared();

    AboutWindowController(const AboutWindowController &) = delete;
    AboutWindowController &operator=(const AboutWindowController &) = delete;

    QWidget *window() const { return m_window; }
    AboutView *aboutView() const { return m_view; }

    // Shows the window, brings it to the front and gives it the focus.
    void showWindow();

private:
    AboutWindowController();

    QPointer<QWidget> m_window;
    AboutView *m_view = nullptr;
};

} // namespace knackmap::windows
