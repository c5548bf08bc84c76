// The exports of the C ABI: one C function per row of the export table,
// each entered through c_export (c_abi_entry.h).
#include "exports/c_abi_entry.h"
#include "qzutil/exports.h"
#include "qzutil/qzutil.h"

// The exports: one C function per row of the export table.
#define QZ_C_T_I16 std::int16_t
#define QZ_C_T_I32 std::int32_t
#define QZ_C_T_BSTR const char*
#define QZ_C_T_HSTR qzutil_string
#define QZ_C_T_CTL qzutil_control
#define QZ_C_T_REF qzutil_far
#define QZ_C_T_FARV qzutil_far
#define QZ_C_T_AREA qzutil_area
#define QZ_C_T_STR qzutil_string
#define QZ_C_T_VOID void
#define QZ_C_T_SGL qzutil_area

// "T1 a1, T2 a2, ..." (or nothing) for the kinds given.
#define QZ_CP_0()
#define QZ_CP_1(k1) QZ_C_T_##k1 a1
#define QZ_CP_2(k1, k2) QZ_CP_1(k1), QZ_C_T_##k2 a2
#define QZ_CP_3(k1, k2, k3) QZ_CP_2(k1, k2), QZ_C_T_##k3 a3
#define QZ_CP_4(k1, k2, k3, k4) QZ_CP_3(k1, k2, k3), QZ_C_T_##k4 a4
#define QZ_CP_5(k1, k2, k3, k4, k5) QZ_CP_4(k1, k2, k3, k4), QZ_C_T_##k5 a5
#define QZ_CP_6(k1, k2, k3, k4, k5, k6) QZ_CP_5(k1, k2, k3, k4, k5), QZ_C_T_##k6 a6
#define QZ_CP_7(k1, k2, k3, k4, k5, k6, k7) QZ_CP_6(k1, k2, k3, k4, k5, k6), QZ_C_T_##k7 a7
#define QZ_C_PARAMS(...) QZ_CAT(QZ_CP_, QZ_COUNT(__VA_ARGS__))(__VA_ARGS__)

// ", c_arg_K1(texts, a1), ..." for the kinds given.
#define QZ_CA_0()
#define QZ_CA_1(k1) , qz::c_abi::c_arg_##k1(texts, a1)
#define QZ_CA_2(k1, k2) QZ_CA_1(k1), qz::c_abi::c_arg_##k2(texts, a2)
#define QZ_CA_3(k1, k2, k3) QZ_CA_2(k1, k2), qz::c_abi::c_arg_##k3(texts, a3)
#define QZ_CA_4(k1, k2, k3, k4) QZ_CA_3(k1, k2, k3), qz::c_abi::c_arg_##k4(texts, a4)
#define QZ_CA_5(k1, k2, k3, k4, k5) QZ_CA_4(k1, k2, k3, k4), qz::c_abi::c_arg_##k5(texts, a5)
#define QZ_CA_6(k1, k2, k3, k4, k5, k6) QZ_CA_5(k1, k2, k3, k4, k5), qz::c_abi::c_arg_##k6(texts, a6)
#define QZ_CA_7(k1, k2, k3, k4, k5, k6, k7) QZ_CA_6(k1, k2, k3, k4, k5, k6), qz::c_abi::c_arg_##k7(texts, a7)
#define QZ_C_ARGS(...) QZ_CAT(QZ_CA_, QZ_COUNT(__VA_ARGS__))(__VA_ARGS__)

#define QZ_C_RETURN_VOID(call) call
#define QZ_C_RETURN_I16(call) return qz::c_abi::c_result(call)
#define QZ_C_RETURN_I32(call) return qz::c_abi::c_result(call)
#define QZ_C_RETURN_STR(call) return qz::c_abi::c_result(call)
#define QZ_C_RETURN_SGL(call) return qz::c_abi::c_result(call)

// qzutil_NAME is NAME itself. (GCC wants the alias marked nothrow, as it
// knows the function to be; clang reads that mark as a promise the
// header's declaration does not make, and refuses it.)
#if defined(__clang__)
#define QZ_ALIAS_OF(target) __attribute__((alias(target)))
#else
#define QZ_ALIAS_OF(target) __attribute__((nothrow, alias(target)))
#endif

#define QZ_EXPORT(name, family, entry, result, fail, ...)                                              \
    extern "C" QZ_C_T_##result name(QZ_C_PARAMS(__VA_ARGS__)) {                                      \
        return qz::c_abi::c_export<QZ_C_T_##result>(#name, fail,                                            \
                                             [&](qz::Library& lib, qz::c_abi::ByValTexts& texts) -> QZ_C_T_##result { \
                                                 (void)texts;                                        \
                                                 QZ_C_RETURN_##result(qz::name(lib QZ_C_ARGS(__VA_ARGS__))); \
                                             });                                                     \
    }                                                                                                \
    extern "C" QZ_C_T_##result qzutil_##name(QZ_C_PARAMS(__VA_ARGS__)) QZ_ALIAS_OF(#name);
#include "qzutil/exports.def"
#undef QZ_EXPORT
