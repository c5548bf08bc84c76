// How each C function of the library is entered (c_api.cpp, c_exports.cpp):
// the process lock taken, the instance found or started, the ByVal texts
// laid out, and everything caught, so that an export ends in its failure
// result and a service in a negative status.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <type_traits>

#include "frame/default_instance.h"
#include "platform/memory/address_space.h"
#include "qzutil/qzutil.h"

namespace qz::c_abi {

// The status of the calling thread's last call (qzutil_status).
extern thread_local int last_status;

// A misuse found by the C ABI itself: the call does nothing and ends in
// this status.
struct Refused {
    int status;
};

// The texts of ByVal String arguments, laid out one after another in a
// segment of the instance's own for the length of a call (a call made from
// inside another, by a dialog's event code, stacks its texts above).
struct ByValArea : FamilyState {
    std::uint16_t selector = 0;
    std::uint32_t used = 0;
};

// The area is found on the first text placed: a call without ByVal texts
// never looks for it.
class ByValTexts {
public:
    explicit ByValTexts(Library& lib) : lib_(lib) {}
    ~ByValTexts() {
        if (area_ != nullptr) area_->used = start_;
    }
    ByValTexts(const ByValTexts&) = delete;
    ByValTexts& operator=(const ByValTexts&) = delete;

    FarPtr place(const char* text) {
        if (text == nullptr) return {};
        if (area_ == nullptr) {
            area_ = &lib_.state<ByValArea>();
            start_ = area_->used;
        }
        ByValArea& area = *area_;
        const std::size_t length = std::strlen(text);
        if (area.selector == 0) area.selector = lib_.memory().map_block(mem::kSegmentSize);
        if (area.selector == 0) throw Refused{QZUTIL_E_NO_MEMORY};
        if (length + 1 > mem::kSegmentSize - area.used) throw Refused{QZUTIL_E_TOO_LONG};
        const FarPtr at(area.selector, static_cast<std::uint16_t>(area.used));
        lib_.memory().write(at, {reinterpret_cast<const std::uint8_t*>(text), length + 1});
        // The conversions read up to 8 bytes whatever the text's length:
        // past the NUL they read zeros, never an earlier call's text.
        const std::uint32_t end = std::min<std::uint32_t>(area.used + static_cast<std::uint32_t>(length) + 9,
                                                          mem::kSegmentSize);
        const auto tail = lib_.memory().span(at.plus(static_cast<std::uint16_t>(length + 1)),
                                             end - area.used - static_cast<std::uint32_t>(length + 1));
        std::fill(tail.begin(), tail.end(), std::uint8_t{0});
        area.used += static_cast<std::uint32_t>(length + 2) & ~1u;
        return at;
    }

private:
    Library& lib_;
    ByValArea* area_ = nullptr;
    std::uint32_t start_ = 0;
};

// Argument and result conversions by kind.
inline FarPtr c_arg_BSTR(ByValTexts& texts, const char* text) { return texts.place(text); }
inline HostString c_arg_HSTR(ByValTexts&, qzutil_string v) { return HostString{v}; }
inline ControlHandle c_arg_CTL(ByValTexts&, qzutil_control v) { return ControlHandle{v}; }
inline FarPtr c_arg_REF(ByValTexts&, qzutil_far v) { return FarPtr::from_raw(v); }
inline FarPtr c_arg_FARV(ByValTexts&, qzutil_far v) { return FarPtr::from_raw(v); }
inline ResultArea c_arg_AREA(ByValTexts&, qzutil_area v) { return ResultArea{v}; }
inline std::int16_t c_arg_I16(ByValTexts&, std::int16_t v) { return v; }
inline std::int32_t c_arg_I32(ByValTexts&, std::int32_t v) { return v; }

inline std::int16_t c_result(std::int16_t v) { return v; }
inline std::int32_t c_result(std::int32_t v) { return v; }
inline qzutil_string c_result(HostString v) { return v.value; }
inline qzutil_area c_result(ResultArea v) { return v.offset; }

// The status and the message of the exception being handled.
int status_of_current_exception();
std::string message_of_current_exception();

template <class R>
R nothing() {
    if constexpr (!std::is_same_v<R, void>) return R{};
}

// The holder of the process's instance, found once.
ProcessInstance& process();

// One export through the C ABI. The export itself never throws; what can
// go wrong here is the instance's start and the ByVal texts, which end the
// call before the export runs, with the fault service told.
template <class R, class Body>
R c_export(const char* name, std::int32_t fail, Body&& body) noexcept {
    ProcessInstance& holder = process();
    try {
        std::lock_guard guard(holder.lock());
        Library* lib = nullptr;
        try {
            DefaultInstance* running = holder.running();
            lib = running != nullptr ? &running->library : &holder.instance().library;
            ByValTexts texts(*lib);
            last_status = QZUTIL_OK;
            return body(*lib, texts);
        } catch (...) {
            last_status = lib != nullptr ? status_of_current_exception() : QZUTIL_E_START;
            if (lib == nullptr) return nothing<R>();
            try {
                lib->host().export_failure(name, message_of_current_exception());
                if constexpr (std::is_same_v<R, qzutil_string>) return lib->empty_result().value;
            } catch (...) {
                return nothing<R>();
            }
            if constexpr (!std::is_same_v<R, void>) return static_cast<R>(fail);
        }
    } catch (...) {
        last_status = QZUTIL_E_FAILED;  // the lock itself failed
    }
    return nothing<R>();
}

// A service of the running instance (started now when needed): the
// result of `body`, or `on_error` with the status of what went wrong.
template <class R, class Body>
R service(R on_error, Body&& body) noexcept {
    ProcessInstance& holder = process();
    try {
        std::lock_guard guard(holder.lock());
        DefaultInstance* instance = holder.running();
        try {
            if (instance == nullptr) instance = &holder.instance();
        } catch (...) {
            last_status = QZUTIL_E_START;
            return on_error;
        }
        try {
            last_status = QZUTIL_OK;
            return body(*instance);
        } catch (...) {
            last_status = status_of_current_exception();
        }
    } catch (...) {
        last_status = QZUTIL_E_FAILED;
    }
    return on_error;
}

// A service returning a status.
template <class Body>
int status_service(Body&& body) noexcept {
    service(0, [&](DefaultInstance& in) {
        body(in);
        return 0;
    });
    return last_status;
}

// A change of the configuration, refused once the instance runs.
template <class Body>
int configure(Body&& body) noexcept {
    try {
        std::lock_guard guard(ProcessInstance::get().lock());
        if (ProcessInstance::get().started()) return last_status = QZUTIL_E_STARTED;
        last_status = QZUTIL_OK;
        body(ProcessInstance::get().config());
    } catch (...) {
        last_status = status_of_current_exception();
    }
    return last_status;
}

}  // namespace qz::c_abi
