#include "platform/user/window_manager.h"
#include "qzutil/ascii.h"

#include <algorithm>

#include "platform/memory/address_space.h"

namespace qz::user {

namespace {
using ascii::upper;
}  // namespace

const WindowManager::WindowInfo* WindowManager::info(Window window) const {
    auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : &it->second;
}
WindowManager::WindowInfo* WindowManager::info(Window window) {
    auto it = windows_.find(window);
    return it == windows_.end() ? nullptr : &it->second;
}

std::vector<Window> WindowManager::windows() const {
    std::vector<Window> all;
    for (const auto& [handle, info] : windows_) all.push_back(handle);
    return all;
}

std::uint16_t WindowManager::window_word(Window window, std::int16_t index) {
    const WindowInfo* w = info(window);
    if (w == nullptr) return 0;
    if (index == GWW_HINSTANCE) return w->instance;
    if (index == -8) return w->parent;  // GWW_HWNDPARENT
    return 0;
}

std::int32_t WindowManager::send_message(Window window, std::uint16_t message, std::uint16_t wparam,
                                         std::int32_t lparam) {
    if (window == HWND_BROADCAST) {
        // Every top-level window, in handle order; the result is not one
        // window's.
        std::vector<Window> top;
        for (const auto& [h, i] : windows_)
            if (i.parent == 0) top.push_back(h);
        for (Window h : top) send_message(h, message, wparam, lparam);
        return 0;
    }
    WindowInfo* w = info(window);
    if (w == nullptr) return 0;
    auto cls = classes_.find(w->class_name);
    if (cls != classes_.end()) return cls->second.proc(cls->second.context, window, message, wparam, lparam);
    // The built-in list and combo boxes; any other window ignores what it
    // does not know.
    if (w->class_name == "LISTBOX") return list_box_message(*w, message, wparam, lparam);
    if (w->class_name == "COMBOBOX") return combo_box_message(*w, message, lparam);
    return def_window_proc(window, message, wparam, lparam);
}

std::int32_t WindowManager::def_window_proc(Window window, std::uint16_t message, std::uint16_t wparam,
                                            std::int32_t lparam) {
    WindowInfo* w = info(window);
    if (w == nullptr) return 0;
    default_processed_.push_back({window, message, wparam, lparam});
    // Any window keeps the font it is given, as the standard controls do.
    if (message == WM_SETFONT) {
        w->font = wparam;
        w->redrawn = (lparam & 0xFFFF) != 0;
    }
    if (message == WM_GETFONT) return w->font;
    return 0;
}

std::int32_t WindowManager::list_box_message(WindowInfo& box, std::uint16_t message, std::uint16_t wparam,
                                             std::int32_t lparam) {
    switch (message) {
    case LB_RESETCONTENT:
        box.items.clear();
        return 0;
    case LB_ADDSTRING:
        return add_item(box, lparam);
    case LB_GETCOUNT:
        return static_cast<std::int32_t>(box.items.size());
    case LB_GETTEXTLEN:
        return wparam < box.items.size() ? static_cast<std::int32_t>(box.items[wparam].size()) : LB_ERR;
    default:
        return 0;
    }
}

std::int32_t WindowManager::combo_box_message(WindowInfo& box, std::uint16_t message, std::int32_t lparam) {
    switch (message) {
    case CB_RESETCONTENT:
        box.items.clear();
        return 0;
    case CB_ADDSTRING:
        return add_item(box, lparam);
    case CB_GETCOUNT:
        return static_cast<std::int32_t>(box.items.size());
    default:
        return 0;
    }
}

// Appends the NUL-terminated text at the far address; gives its index, or
// LB_ERR (CB_ERR is the same) when the text cannot be read.
std::int32_t WindowManager::add_item(WindowInfo& box, std::int32_t text_address) {
    const FarPtr at = FarPtr::from_raw(static_cast<std::uint32_t>(text_address));
    if (memory_ == nullptr || at.is_null()) return LB_ERR;
    try {
        box.items.push_back(memory_->text(at));
    } catch (const mem::MemoryFault&) {
        return LB_ERR;
    }
    return static_cast<std::int32_t>(box.items.size() - 1);
}

bool WindowManager::post_message(Window window, std::uint16_t message, std::uint16_t wparam, std::int32_t lparam) {
    if (info(window) == nullptr) return false;
    posted_.push_back({window, message, wparam, lparam});
    return true;
}

void WindowManager::dispatch_posted() {
    while (!posted_.empty()) {
        const Posted p = posted_.front();
        posted_.erase(posted_.begin());
        send_message(p.window, p.message, p.wparam, p.lparam);
    }
}

Window WindowManager::set_focus(Window window) {
    const Window previous = focus_;
    if (window == 0 || info(window) != nullptr) focus_ = window;
    return previous;
}

std::uint16_t WindowManager::get_dc(Window window) {
    if (window != 0 && info(window) == nullptr) return 0;
    const std::uint16_t dc = next_dc_++;
    dcs_[dc] = window;
    return dc;
}

bool WindowManager::release_dc(Window window, std::uint16_t dc) {
    auto it = dcs_.find(dc);
    if (it == dcs_.end() || it->second != window) return false;
    dcs_.erase(it);
    return true;
}

std::uint16_t WindowManager::register_window_message(std::string_view name) {
    if (name.empty()) return 0;
    const std::string key = upper(name);
    auto it = messages_.find(key);
    if (it != messages_.end()) return it->second;
    return messages_[key] = next_message_++;
}

bool WindowManager::register_class(std::string_view name, Instance instance, WindowProc proc, void* context) {
    const std::string key = upper(name);
    if (key.empty() || proc == nullptr || classes_.count(key)) return false;
    classes_[key] = {instance, proc, context};
    return true;
}

bool WindowManager::unregister_class(std::string_view name, Instance instance) {
    auto it = classes_.find(upper(name));
    if (it == classes_.end() || it->second.instance != instance) return false;
    const bool in_use = std::any_of(windows_.begin(), windows_.end(),
                                    [&](const auto& w) { return w.second.class_name == it->first; });
    if (in_use) return false;
    classes_.erase(it);
    return true;
}

Window WindowManager::create_window(std::string_view class_name, std::string_view title, Instance instance) {
    if (create_window_fails_) return 0;
    return create_child(0, class_name, title, instance);
}

Window WindowManager::create_child(Window parent, std::string_view class_name, std::string_view title,
                                   Instance instance) {
    if (parent != 0 && info(parent) == nullptr) return 0;
    const Window w = next_window_;
    next_window_ = static_cast<Window>(next_window_ + 2);
    windows_[w] = {upper(class_name), std::string(title), instance, parent, {}, 0, false};
    return w;
}

bool WindowManager::destroy_window(Window window) {
    if (info(window) == nullptr) return false;
    std::vector<Window> children;
    for (const auto& [w, i] : windows_)
        if (i.parent == window) children.push_back(w);
    for (Window c : children) destroy_window(c);
    windows_.erase(window);
    if (active_ == window) active_ = 0;
    if (focus_ == window) focus_ = 0;
    return true;
}

Window WindowManager::get_window(Window window, std::uint16_t relation) {
    const WindowInfo* w = info(window);
    if (w == nullptr) return 0;
    if (relation == GW_CHILD) {
        for (const auto& [h, i] : windows_)
            if (i.parent == window) return h;
        return 0;
    }
    if (relation == GW_HWNDNEXT) {
        for (auto it = windows_.upper_bound(window); it != windows_.end(); ++it)
            if (it->second.parent == w->parent) return it->first;
        return 0;
    }
    return 0;
}

Window WindowManager::parent(Window window) {
    const WindowInfo* w = info(window);
    return w ? w->parent : 0;
}

}  // namespace qz::user
