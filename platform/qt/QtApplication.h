#pragma once

#include <functional>

class QWidget;

namespace quarvel {

// What the desktop knows the program by: its name, its icon (the window's and the task
// switcher's) and its desktop entry's id, so that the window is matched with its entry.
// Called once the application object exists.
void SetUpApplication();

// Runs `then` once the shown window is on the screen where the window manager put it, so that a
// message box it opens stands over the window rather than where the window was before it was
// placed.
void WhenOnScreen(QWidget& window, std::function<void()> then);

}  // namespace quarvel
