/*
 * Writes download readouts into the status controls through the window model, so an observer hears
 * of each changed value; the controls themselves hold the state.
 */
#include "app/StatusFields.h"

namespace quarvel {

void StatusFields::Show(ProgressUpdate& update, bool withSpeed) {
    // Show moves the texts out of update, so the caller must not rely on them afterwards.
    if (update.number) model_.SetText(number_, std::move(*update.number));
    if (update.size) model_.SetText(size_, std::move(*update.size));
    if (update.speed && withSpeed) model_.SetText(speed_, std::move(*update.speed));
    if (update.bar) {
        model_.SetPosition(bar_, *update.bar);
        model_.RepaintNow(bar_);
    }
}

void StatusFields::Clear() {
    model_.SetText(number_, u"");
    model_.SetText(size_, u"");
    model_.SetText(speed_, u"");
    model_.SetPosition(bar_, 0);
}

void StatusFields::ShowComplete(const std::u16string& torrentTotal) {
    std::u16string total = torrentTotal;
    // A shown "3MiB/8MiB" gives "8MiB" and becomes "8MiB/8MiB"; without a slash, as after Clear,
    // torrentTotal stands.
    const std::size_t slash = size_.text.rfind(u'/');
    if (slash != std::u16string::npos) total = size_.text.substr(slash + 1);
    if (!total.empty()) model_.SetText(size_, total + u'/' + total);
    if (bar_.position < kBarMaximum) {
        model_.SetPosition(bar_, kBarMaximum);
        model_.RepaintNow(bar_);
    }
}

}  // namespace quarvel
