#include "app/StatusFields.h"

#include <algorithm>
#include <utility>

namespace quarvel {

namespace {

bool Set(std::u16string& field, std::u16string value) {
    if (field == value) return false;
    field = std::move(value);
    return true;
}

bool SetBar(int& bar, int value) {
    value = std::clamp(value, 0, kBarMaximum);
    return std::exchange(bar, value) != value;
}

}  // namespace

bool StatusFields::Show(const ProgressUpdate& update, bool withSpeed) {
    bool changed = false;
    if (update.number) changed |= Set(now_.number, *update.number);
    if (update.size) changed |= Set(now_.size, *update.size);
    if (update.speed && withSpeed) changed |= Set(now_.speed, *update.speed);
    if (update.bar) changed |= SetBar(now_.bar, *update.bar);
    return changed;
}

bool StatusFields::ClearSize() {
    if (now_.size.empty()) return false;
    now_.size.clear();
    return true;
}

bool StatusFields::ClearSpeed() {
    return Set(now_.speed, u"");
}

bool StatusFields::ShowComplete(const std::u16string& torrentTotal) {
    std::u16string total = torrentTotal;
    const std::size_t slash = now_.size.rfind(u'/');
    if (slash != std::u16string::npos) total = now_.size.substr(slash + 1);
    bool changed = false;
    if (!total.empty()) changed |= Set(now_.size, total + u'/' + total);
    return SetBar(now_.bar, kBarMaximum) || changed;
}

}  // namespace quarvel
