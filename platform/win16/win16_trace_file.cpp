// The trace's file in the Wine module: lines appended through the Win32 file
// services. A path of this computer (beginning with '/') is turned into the
// DOS path Wine gives it, so QZUTIL_TRACE_FILE names the same file as on
// Linux.
#include <windows.h>

#include <memory>
#include <string>

#include "platform/trace_file.h"

namespace qz::trace {

namespace {

std::wstring dos_path_of(const std::string& path) {
    using ToDos = WCHAR*(CDECL*)(const char*);
    if (!path.empty() && path[0] == '/')
        if (HMODULE k = GetModuleHandleA("kernel32.dll"))
            if (auto to_dos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(GetProcAddress(k, "wine_get_dos_file_name"))))
                if (WCHAR* name = to_dos(path.c_str())) {
                    std::wstring w(name);
                    HeapFree(GetProcessHeap(), 0, name);
                    return w;
                }
    const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    std::wstring w(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1) MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, w.data(), n);
    return w;
}

}  // namespace

Sink file_sink(const std::string& path, std::string* error) {
    const std::wstring name = dos_path_of(path);
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (error != nullptr) *error = "Win32 error " + std::to_string(GetLastError());
        return {};
    }
    std::shared_ptr<void> file(h, [](HANDLE opened) { CloseHandle(opened); });
    return [file](std::string_view line) {
        std::string text(line);
        text += '\n';
        DWORD put = 0;
        LARGE_INTEGER none{};
        SetFilePointerEx(file.get(), none, nullptr, FILE_END);  // others may append too
        WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &put, nullptr);
    };
}

}  // namespace qz::trace
