#pragma once

namespace quarvel {

// A control locked while it has the focus gets it back when unlocked. Meanwhile the window holds
// it, so that focus does not pass on to the one button a run leaves enabled, where a stray key
// would press it. Widget: the front end's handle of a control.
template <typename Widget>
class FocusHold {
  public:
    // The control is about to be locked; focused: it has the focus. True when the window is to
    // take the focus now.
    bool Locking(Widget control, bool focused) {
        if (!focused) return false;
        held_ = control;
        return true;
    }
    // The control has been unlocked. True when it is to get the focus back.
    bool Unlocked(Widget control) {
        if (control != held_) return false;
        held_ = Widget{};
        return true;
    }

  private:
    Widget held_{};
};

}  // namespace quarvel
