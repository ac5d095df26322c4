#pragma once

namespace quarvel {

// What the desktop knows the program by: its name, its icon (the window's and the task
// switcher's) and its desktop entry's id, so that the window is matched with its entry.
// Called once the application object exists.
void SetUpApplication();

}  // namespace quarvel
