// Helpers that expand a row of the export table into C++: the argument and
// result types of each kind, typed parameter lists and forwarded names.
#pragma once

#include <cstdint>

#include "qzutil/types.h"

#define QZ_T_I16 std::int16_t
#define QZ_T_I32 std::int32_t
#define QZ_T_BSTR ::qz::FarPtr
#define QZ_T_HSTR ::qz::HostString
#define QZ_T_CTL ::qz::ControlHandle
#define QZ_T_REF ::qz::FarPtr
#define QZ_T_FARV ::qz::FarPtr
#define QZ_T_AREA ::qz::ResultArea
#define QZ_T_STR ::qz::HostString
#define QZ_T_VOID void
#define QZ_T_SGL ::qz::ResultArea

#define QZ_CAT_(a, b) a##b
#define QZ_CAT(a, b) QZ_CAT_(a, b)
#define QZ_COUNT_(_1, _2, _3, _4, _5, _6, _7, _8, N, ...) N
#define QZ_COUNT(...) QZ_COUNT_(__VA_ARGS__ __VA_OPT__(, ) 8, 7, 6, 5, 4, 3, 2, 1, 0)

// ", T1 a1, T2 a2, ..." for the kinds given.
#define QZ_P_0()
#define QZ_P_1(k1) , QZ_T_##k1 a1
#define QZ_P_2(k1, k2) QZ_P_1(k1), QZ_T_##k2 a2
#define QZ_P_3(k1, k2, k3) QZ_P_2(k1, k2), QZ_T_##k3 a3
#define QZ_P_4(k1, k2, k3, k4) QZ_P_3(k1, k2, k3), QZ_T_##k4 a4
#define QZ_P_5(k1, k2, k3, k4, k5) QZ_P_4(k1, k2, k3, k4), QZ_T_##k5 a5
#define QZ_P_6(k1, k2, k3, k4, k5, k6) QZ_P_5(k1, k2, k3, k4, k5), QZ_T_##k6 a6
#define QZ_P_7(k1, k2, k3, k4, k5, k6, k7) QZ_P_6(k1, k2, k3, k4, k5, k6), QZ_T_##k7 a7
#define QZ_PARAMS(...) QZ_CAT(QZ_P_, QZ_COUNT(__VA_ARGS__))(__VA_ARGS__)

// ", a1, a2, ..." for as many arguments.
#define QZ_N_0
#define QZ_N_1 , a1
#define QZ_N_2 QZ_N_1, a2
#define QZ_N_3 QZ_N_2, a3
#define QZ_N_4 QZ_N_3, a4
#define QZ_N_5 QZ_N_4, a5
#define QZ_N_6 QZ_N_5, a6
#define QZ_N_7 QZ_N_6, a7
#define QZ_NAMES(...) QZ_CAT(QZ_N_, QZ_COUNT(__VA_ARGS__))
