#include "app/WindowModel.h"

#include <algorithm>
#include <stdexcept>

namespace quarvel {

Control& WindowModel::Add(Control control) {
    // Each control has its own heap allocation, so the returned reference and the pointer in
    // byName_ stay valid while controls_ grows.
    auto owned = std::make_unique<Control>(std::move(control));
    Control& added = *owned;
    // A duplicate name throws before the control is stored, and the first one keeps its entry.
    if (!byName_.emplace(added.name, &added).second)
        throw std::logic_error("duplicate control " + added.name);
    controls_.push_back(std::move(owned));
    return added;
}

Control& WindowModel::Get(const std::string& name) {
    auto it = byName_.find(name);
    if (it == byName_.end()) throw std::out_of_range("no control " + name);
    return *it->second;
}

std::vector<Control*> WindowModel::TabOrder() const {
    std::vector<Control*> order;
    std::function<void(const std::string&)> visit = [&](const std::string& parent) {
        std::vector<Control*> children;
        for (const auto& c : controls_) {
            if (c->parent == parent && c->visible && c->tabOrder >= 0) children.push_back(c.get());
        }
        std::stable_sort(children.begin(), children.end(), [](const Control* a, const Control* b) {
            return a->tabOrder < b->tabOrder;
        });
        for (Control* c : children) {
            if (c->kind == ControlKind::GroupBox) {
                visit(c->name);
            } else if (c->kind != ControlKind::ProgressBar) {
                order.push_back(c);
            }
        }
    };
    visit("");
    return order;
}

void WindowModel::Notify(const Control& c, Change change) {
    if (observer_) observer_->ControlChanged(c, change);
}

void WindowModel::SetCaption(Control& c, std::u16string caption) {
    if (c.caption == caption) return;
    c.caption = std::move(caption);
    Notify(c, Change::Caption);
}

void WindowModel::SetText(Control& c, std::u16string text) {
    if (c.text == text) return;
    c.text = std::move(text);
    Notify(c, Change::Text);
}

void WindowModel::SetLines(Control& c, TextLines lines) {
    c.lines = std::move(lines);
    // A new text puts the caret at its end, as appending lines does in a native memo: each
    // line and its line break but the last.
    c.selStart = std::max(0, static_cast<int>(c.lines.Text().size()) - 1);
    c.selLength = 0;
    Notify(c, Change::Lines);
}

void WindowModel::SetSelection(Control& c, int start, int length) {
    c.selStart = start;
    c.selLength = length;
    Notify(c, Change::Selection);
}

void WindowModel::SetEnabled(Control& c, bool enabled) {
    if (c.enabled == enabled) return;
    c.enabled = enabled;
    Notify(c, Change::Enabled);
}

void WindowModel::SetColor(Control& c, ColorRole color) {
    if (c.color == color) return;
    c.color = color;
    Notify(c, Change::Color);
}

void WindowModel::SetPosition(Control& c, int position) {
    // Clamping comes before the comparison, so 150 on a bar already at its maximum of 100 notifies
    // nobody.
    position = std::clamp(position, c.minimum, c.maximum);
    if (c.position == position) return;
    c.position = position;
    Notify(c, Change::Position);
}

void WindowModel::RepaintNow(Control& c) {
    Notify(c, Change::RepaintNow);
}

void WindowModel::RepaintAll() {
    // The observer call needs some control, so the first stands for the whole window.
    if (observer_ && !controls_.empty())
        observer_->ControlChanged(*controls_.front(), Change::RepaintAll);
}

void WindowModel::SetDisplay(JobDisplay display) {
    if (display == this->display) return;
    this->display = std::move(display);
    // The parameter has been moved from, so the title is read from the member.
    caption = this->display.title;
    if (observer_) observer_->DisplayChanged(this->display);
}

void WindowModel::SetBusy(bool busy) {
    if (busy == this->busy) return;
    this->busy = busy;
    if (observer_) observer_->BusyChanged(busy);
}

void WindowModel::NoticeRunEnded(const RunNotice& notice) {
    if (observer_) observer_->RunEnded(notice);
}

double FittingScale(double scale, int designWidth, int designHeight, int frameWidth,
                    int frameHeight, int areaWidth, int areaHeight) {
    double fit = scale;
    if (areaWidth > frameWidth && designWidth > 0)
        fit = std::min(fit, static_cast<double>(areaWidth - frameWidth) / designWidth);
    if (areaHeight > frameHeight && designHeight > 0)
        fit = std::min(fit, static_cast<double>(areaHeight - frameHeight) / designHeight);
    return fit;
}

}  // namespace quarvel
