/*
 * Finds entries of the 16-bit system libraries and calls them from 32-bit code. The 32-bit exports
 * of the 16-bit kernel look up a module and its entry, and the found address is kept for later
 * calls. The calling half lays the arguments out as Pascal stack bytes and passes them to
 * WOWCallback16Ex.
 */
#include "platform/win16/win16_calls.h"

#include <windows.h>
// (The header declares C functions without saying so.)
extern "C" {
#include <wownt32.h>
}

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace qz::win16 {

namespace {
using GetModuleHandle16Fn = WORD(WINAPI*)(LPCSTR);
using LoadLibrary16Fn = WORD(WINAPI*)(LPCSTR);
using GetProcAddress16Fn = DWORD(WINAPI*)(WORD, LPCSTR);
}  // namespace

void* kernel_export(const char* name) {
    HMODULE k = GetModuleHandleA("krnl386.exe16");
    return k == nullptr ? nullptr : reinterpret_cast<void*>(GetProcAddress(k, name));
}

FarPtr entry16(const char* module, const char* name) {
    static std::map<std::string, FarPtr> found;
    const std::string key = std::string(module) + "." + name;
    if (const auto it = found.find(key); it != found.end()) return it->second;
    auto get_module = reinterpret_cast<GetModuleHandle16Fn>(kernel_export("GetModuleHandle16"));
    auto load = reinterpret_cast<LoadLibrary16Fn>(kernel_export("LoadLibrary16"));
    auto get_proc = reinterpret_cast<GetProcAddress16Fn>(kernel_export("GetProcAddress16"));
    if (get_module == nullptr || load == nullptr || get_proc == nullptr) return {};
    WORD handle = get_module(module);
    if (handle == 0) {
        const WORD loaded = load(module);
        if (loaded < 32) return {};  // an error number, no module
        // LoadLibrary16 gives an instance handle, so the module handle is asked for again once the
        // library is in.
        handle = get_module(module);
    }
    const FarPtr entry = FarPtr::from_raw(handle == 0 ? 0 : get_proc(handle, name));
    // Only a found entry is kept; a missing one is looked up afresh at the next call.
    if (!entry.is_null()) found[key] = entry;
    return entry;
}

std::uint32_t call16(FarPtr entry, std::initializer_list<Arg16> args) {
    return call16(entry, std::span<const Arg16>(args.begin(), args.size()));
}

std::uint32_t call16(FarPtr entry, std::span<const Arg16> args) {
    if (entry.is_null()) throw std::runtime_error("a 16-bit system entry is missing");
    // The Pascal frame as it lies on the 16-bit stack: the last argument lowest.
    std::vector<std::uint8_t> frame;
    // Walks from the last argument to the first, low byte first within each. The word 0x1234
    // followed by the doubleword 0xAABBCCDD gives DD CC BB AA 34 12.
    for (auto it = args.end(); it != args.begin();) {
        --it;
        const unsigned bytes = it->dword ? 4 : 2;
        for (unsigned b = 0; b < bytes; ++b) frame.push_back(static_cast<std::uint8_t>(it->value >> (8 * b)));
    }
    DWORD result = 0;
    // The return value tells only whether the call was made; the procedure's own answer comes in
    // result.
    if (!WOWCallback16Ex(entry.raw(), WCB16_PASCAL, static_cast<DWORD>(frame.size()), frame.data(), &result))
        throw std::runtime_error("a 16-bit system entry could not be called");
    return result;
}

std::uint32_t call16(const char* module, const char* name, std::initializer_list<Arg16> args) {
    const FarPtr entry = entry16(module, name);
    if (entry.is_null()) throw std::runtime_error(std::string("the 16-bit entry ") + module + "." + name + " is missing");
    return call16(entry, args);
}

}  // namespace qz::win16
