#include "dialogs/hook_window.h"
#include "platform/memory/address_space.h"
#include "platform/user/user.h"

#include <vector>

namespace qz::dialogs {

namespace {

FarPtr slot_address(std::uint16_t list, std::uint16_t slot) { return {list, static_cast<std::uint16_t>(slot * 2)}; }

std::int32_t class_proc(void* context, user::Window window, std::uint16_t message, std::uint16_t wparam,
                        std::int32_t lparam) {
    return hook_window_proc(*static_cast<Library*>(context), window, message, wparam, lparam);
}

// Gives back the list and whatever was made with it, so that the next
// Attach starts from nothing.
void tear_down(Library& lib, bool class_registered) {
    HookState& s = hook_state(lib);
    user::User& user = lib.user();
    if (s.window != 0) user.destroy_window(s.window);
    if (class_registered) user.unregister_class(kHookClass, lib.instance());
    if (s.list != 0) lib.release_block(s.list);
    s.list = 0;
    s.window = 0;
}

}  // namespace

void define_routine(Library& lib, std::uint16_t address, HookRoutine routine) {
    if (address != 0) hook_state(lib).routines[address] = routine;
}

std::int16_t attach(Library& lib, std::uint16_t callback) {
    HookState& s = hook_state(lib);
    if (s.list == 0) {
        if (!lib.has_user()) return kHookNoWindow;
        const Library::BlockRequest block = lib.alloc_block(kCallbackListParagraphs);
        if (!block) return kHookNoMemory;
        s.list = block.selector;
        user::User& user = lib.user();
        // After a failed registration or creation nothing is kept: a list
        // without a window would make the next Attach report handle 0.
        if (!user.register_class(kHookClass, lib.instance(), &class_proc, &lib)) {
            tear_down(lib, false);
            return kHookNoClass;
        }
        s.window = user.create_window(kHookClass, kHookClass, lib.instance());
        if (s.window == 0) {
            tear_down(lib, true);
            return kHookNoWindow;
        }
    }
    mem::AddressSpace& memory = lib.memory();
    std::optional<std::uint16_t> free_slot;
    for (std::uint16_t i = 0; i < kCallbackSlots; ++i) {
        const std::uint16_t held = memory.read_u16(slot_address(s.list, i));
        if (held == callback) return static_cast<std::int16_t>(s.window);
        if (held == 0 && !free_slot) free_slot = i;
    }
    if (!free_slot) return kHookListFull;
    memory.write_u16(slot_address(s.list, *free_slot), callback);
    return static_cast<std::int16_t>(s.window);
}

void detach(Library& lib, std::uint16_t callback) {
    HookState& s = hook_state(lib);
    if (s.list == 0) return;
    mem::AddressSpace& memory = lib.memory();
    bool any_left = false;
    for (std::uint16_t i = 0; i < kCallbackSlots; ++i) {
        const FarPtr at = slot_address(s.list, i);
        const std::uint16_t held = memory.read_u16(at);
        if (held == callback && callback != 0) memory.write_u16(at, 0);
        else if (held != 0) any_left = true;
    }
    if (!any_left && s.window != 0) tear_down(lib, true);
}

std::int32_t hook_window_proc(Library& lib, user::Window window, std::uint16_t message, std::uint16_t wparam,
                              std::int32_t lparam) {
    HookState& s = hook_state(lib);
    if (s.list != 0) {
        // The slots as they are when the message arrives: a routine that
        // attaches or detaches changes the list for the next message.
        std::vector<std::uint16_t> callbacks;
        for (std::uint16_t i = 0; i < kCallbackSlots; ++i)
            if (const std::uint16_t held = lib.memory().read_u16(slot_address(s.list, i)); held != 0)
                callbacks.push_back(held);
        for (const std::uint16_t callback : callbacks)
            if (auto it = s.routines.find(callback); it != s.routines.end() && it->second != nullptr)
                it->second(lib, window, message, wparam, lparam);
    }
    return lib.user().def_window_proc(window, message, wparam, lparam);
}

}  // namespace qz::dialogs
