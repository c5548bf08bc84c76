/* libqzutil's C ABI: every export of the library under its own name, and
 * the services a caller needs around them (configuration, Strings, String
 * arrays, caller memory, faults). Usable from C99 and C++.
 *
 * The exports act on one library instance per process, as the original
 * module did for every program that loaded it. It starts on the first call
 * of an export or of a service that needs it (or qzutil_start), and ends at
 * process exit or by qzutil_shutdown, which runs the exit procedure; a later
 * call starts a new one. Configure it before it starts; by default it takes
 * its settings from the environment (QZUTIL_DRIVE_<letter>,
 * QZUTIL_LABEL_<letter>, QZUTIL_DOS_VERSION, QZUTIL_SHARING, QZUTIL_DPMI,
 * QZUTIL_DIALOG_ANSWERS), and the qzutil_config_* calls change them.
 *
 * Threads: every function here takes one process-wide lock (recursive, so a
 * dialog's event code may call exports from inside a dialog), so calls are
 * serialised on the instance and two threads cannot corrupt it. The library
 * error code (QZECODE) is the instance's, shared by all threads, as it was
 * shared by all programs; qzutil_last_error is per thread.
 *
 * Arguments as a Basic program declared them:
 *   Integer, Long by value        int16_t, int32_t
 *   String by value               const char * (NUL-terminated; NULL is the
 *                                 empty string), copied into the caller's
 *                                 memory for the length of the call; a text
 *                                 ends at its first NUL byte (CVI, CVL and
 *                                 CVS read zeros from there), so a binding
 *                                 holding counted texts refuses one with a
 *                                 NUL before its last non-NUL byte rather
 *                                 than pass a shorter text
 *   String by reference, result   qzutil_string, a host string handle
 *                                 (qzutil_string_new / _read / _free)
 *   any other variable by         qzutil_far, the far address of caller
 *   reference, an array element   memory (qzutil_data_alloc, qzutil_huge_alloc)
 *   Control                       qzutil_control
 *   Single result area            qzutil_area, a near address in the data
 *                                 segment (the offset of a qzutil_data_alloc
 *                                 address)
 * A String result is a new string the caller owns and releases with
 * qzutil_string_free. An export never fails by undefined behaviour: a bad
 * far address, a released handle or anything else that goes wrong ends the
 * call with the export's failure result, and the fault is recorded
 * (qzutil_last_fault). The exports' own failures are their results and the
 * library error code, exactly as documented for each export.
 */
#ifndef QZUTIL_QZUTIL_H
#define QZUTIL_QZUTIL_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define QZUTIL_API __attribute__((visibility("default")))
#else
#define QZUTIL_API
#endif

/* The version of these headers; qzutil_version() gives the library's. */
#define QZUTIL_VERSION_MAJOR 1
#define QZUTIL_VERSION_MINOR 0
#define QZUTIL_VERSION_PATCH 3
#define QZUTIL_VERSION_STRING "1.0.3"

#ifdef __cplusplus
extern "C" {
#endif

/* The version of the library loaded, such as "1.0.3". */
QZUTIL_API const char *qzutil_version(void);

/* A 16:16 far address in the emulated machine: selector high, offset low. */
typedef uint32_t qzutil_far;
/* A host string handle: names a String variable, an element's String or a result. */
typedef uint32_t qzutil_string;
/* A host control handle, passed on unchanged. */
typedef uint32_t qzutil_control;
/* A near address in the caller's data segment (a Single result area). */
typedef uint16_t qzutil_area;

/* Status of the services: 0 success, negative on misuse. */
#define QZUTIL_OK 0
#define QZUTIL_E_ARGUMENT (-1)    /* an argument out of range, or a null pointer */
#define QZUTIL_E_STARTED (-2)     /* configuration after the instance started */
#define QZUTIL_E_NO_MEMORY (-3)   /* no room left in the caller's memory */
#define QZUTIL_E_ADDRESS (-4)     /* far address and length name no caller memory */
#define QZUTIL_E_HANDLE (-5)      /* not a live host string */
#define QZUTIL_E_START (-6)       /* the instance could not start */
#define QZUTIL_E_TOO_LONG (-7)    /* a text longer than a String can hold */
#define QZUTIL_E_FAILED (-8)      /* the call stopped at an unexpected failure (recorded as a fault) */
#define QZUTIL_E_UNSUPPORTED (-9) /* a setting this build does not offer yet */
#define QZUTIL_E_NO_FOLDER (-10)  /* a drive's native folder that does not exist or is no folder */

/* The status of this thread's latest call of a service (0 after success),
 * and a message for a status. */
QZUTIL_API int qzutil_last_error(void);
QZUTIL_API const char *qzutil_error_message(int status);

/* --- The instance --- */
/* Starts the instance now (the first call of anything else does too). */
QZUTIL_API int qzutil_start(void);
/* Runs the exit procedure and ends the instance; every handle and address
 * of it is void afterwards. QZUTIL_OK also when none was running. */
QZUTIL_API int qzutil_shutdown(void);
/* 1 while an instance is running, 0 otherwise. */
QZUTIL_API int qzutil_started(void);
/* The number of instances qzutil_shutdown has ended so far. Handles and
 * addresses are plain numbers that the next instance gives out again: a
 * binding keeping one records this number when it is made and refuses to
 * use it once the number has changed. */
QZUTIL_API uint32_t qzutil_generation(void);
/* Where that number is kept, for a binding that compares it on every use
 * without a call: an aligned 32-bit word that only qzutil_shutdown changes
 * (atomically), there for as long as the library is loaded. */
QZUTIL_API const volatile uint32_t *qzutil_generation_word(void);

/* --- Configuration, before the instance starts (QZUTIL_E_STARTED after) --- */
/* Starts the configuration afresh: from the environment's settings when
 * `from_environment` is not 0, otherwise from the built-in defaults with no
 * drive at all (nothing read from the environment), so that only the
 * drives mapped afterwards exist. */
QZUTIL_API int qzutil_config_reset(int from_environment);
/* Maps drive `letter` (A to Z) to a native directory, read-only when
 * `read_only` is not 0; a NULL or empty directory unmaps it. The directory
 * ends at its NUL: a binding refuses a path holding one. It must exist:
 * nothing makes a mapped folder, and one that is not there (or is no
 * folder) is refused with QZUTIL_E_NO_FOLDER, the drive left as it was. */
QZUTIL_API int qzutil_config_drive(char letter, const char *native_directory, int read_only);
/* The drive the program starts on (its root). */
QZUTIL_API int qzutil_config_current_drive(char letter);
/* The DOS version reported (such as 6, 22; 3, 30). */
QZUTIL_API int qzutil_config_dos_version(int major, int minor);
/* Whether DOS file sharing is installed (1) or not (0). */
QZUTIL_API int qzutil_config_sharing(int installed);
/* Bytes of global memory the emulated kernel may give out (at least 65536). */
QZUTIL_API int qzutil_config_memory_budget(uint32_t bytes);
/* The answers of the scripted user to the common dialogs, separated by ';'
 * (such as "ok file=C:\\NOTES.TXT; cancel"); NULL or "" for none. */
QZUTIL_API int qzutil_config_dialog_answers(const char *answers);

/* --- Strings --- */
/* A new String variable holding `length` bytes (NULL bytes with length 0
 * is the empty string); 0 on failure. */
QZUTIL_API qzutil_string qzutil_string_new(const void *bytes, size_t length);
/* The length of a String, or a negative status. */
QZUTIL_API int32_t qzutil_string_length(qzutil_string string);
/* Copies up to `size` bytes of the String's text into `buffer` (no NUL is
 * added) and gives the String's whole length, or a negative status. */
QZUTIL_API int32_t qzutil_string_read(qzutil_string string, void *buffer, size_t size);
/* Gives a String variable a copy of `length` bytes. */
QZUTIL_API int qzutil_string_assign(qzutil_string string, const void *bytes, size_t length);
/* Releases a String (a result or a variable made by qzutil_string_new). */
QZUTIL_API int qzutil_string_free(qzutil_string string);
/* Host Strings alive in the instance, or a negative status. */
QZUTIL_API int32_t qzutil_string_count(void);

/* --- String arrays: consecutive 4-byte String handles in caller memory --- */
/* A String array of `count` empty String variables (in a huge block when
 * it does not fit the data segment); the address of its first element,
 * 0 on failure. */
QZUTIL_API qzutil_far qzutil_string_array_new(uint32_t count);
/* The String that element `index` of an array starting at `first` holds
 * now, 0 on failure. */
QZUTIL_API qzutil_string qzutil_string_array_get(qzutil_far first, uint32_t index);

/* --- Caller memory --- */
/* `bytes` zero-filled, word-aligned bytes in the caller's data segment (64
 * KB in all, kept until the instance ends), 0 on failure. Records passed by
 * reference and Single result areas live here. */
QZUTIL_API qzutil_far qzutil_data_alloc(uint32_t bytes);
/* A zero-filled huge block of any size (several selectors past 64 KB), 0
 * on failure; qzutil_huge_free gives it back. */
QZUTIL_API qzutil_far qzutil_huge_alloc(uint32_t bytes);
QZUTIL_API int qzutil_huge_free(qzutil_far block);
/* A checked host view of `length` bytes at a far address (possibly across
 * the selectors of a huge block), or NULL when they are not all caller
 * memory. Valid until that memory is freed or the instance ends; the lock
 * is not held while the view is used. */
QZUTIL_API void *qzutil_view(qzutil_far address, uint32_t length);
/* Copies between caller memory and the host, checked the same way. */
QZUTIL_API int qzutil_read(qzutil_far address, void *buffer, uint32_t length);
QZUTIL_API int qzutil_write(qzutil_far address, const void *bytes, uint32_t length);

/* --- Faults: exports that stopped at a bad address or a failure --- */
typedef struct qzutil_fault {
    char export_name[32];   /* NUL-terminated */
    qzutil_far address;     /* the far address that faulted (0 for other failures) */
    uint32_t length;        /* bytes of the access */
    char message[200];      /* what went wrong, NUL-terminated, cut to fit */
} qzutil_fault;
/* Faults recorded since the instance started, or a negative status. */
QZUTIL_API int32_t qzutil_fault_count(void);
/* The latest fault: 1 and `*fault` filled, 0 when there is none. */
QZUTIL_API int qzutil_last_fault(qzutil_fault *fault);

/* --- The dialogs --- */
/* What keeps the dialogs from working as asked (the desktop module missing
   or broken, no display, no default printer), the text the trace and
   standard error show: copied into `buffer` (cut to `size` - 1 bytes and
   NUL-terminated; `buffer` may be null when `size` is 0). Gives the text's
   whole length, 0 when nothing keeps the dialogs from working, or a
   negative status. */
QZUTIL_API int32_t qzutil_dialog_problem(char *buffer, size_t size);

/* --- The export table, for bindings that declare the exports at run time --- */
/* The number of exports, and the signature of one: its name, its result
 * kind and its argument kinds, separated by blanks, such as
 * "QZECODESET I16 I16" (NULL for an index out of range). Argument kinds:
 * I16 I32 BSTR HSTR CTL REF FARV AREA (as listed above); results: I16 I32
 * STR VOID SGL. */
QZUTIL_API int32_t qzutil_export_count(void);
QZUTIL_API const char *qzutil_export_signature(int32_t index);

/* --- The records the exports read and write --- */
/* Generated by tools/reference.py from qzutil/records.def. For record R
 * and field F: QZ_R_BYTES, QZ_R_F (its offset), QZ_R_F_WIDTH, and struct
 * qz_R whose members are byte arrays at those offsets (multi-byte integers
 * are little-endian; read them with the offsets, not as C integers). */
#define QZ_LAYOUT_CHECK(name, condition) typedef char qz_layout_check_##name[(condition) ? 1 : -1]

/* array_sort_parameters: the parameter record of QZSORTARRAYVB */
#define QZ_ARRAY_SORT_PARAMETERS_BYTES 190
#define QZ_ARRAY_SORT_PARAMETERS_CASE_RULE 0x24
#define QZ_ARRAY_SORT_PARAMETERS_CASE_RULE_WIDTH 2
#define QZ_ARRAY_SORT_PARAMETERS_LAST 0x54
#define QZ_ARRAY_SORT_PARAMETERS_LAST_WIDTH 2
#define QZ_ARRAY_SORT_PARAMETERS_ELEMENT_SIZE 0x78
#define QZ_ARRAY_SORT_PARAMETERS_ELEMENT_SIZE_WIDTH 2
#define QZ_ARRAY_SORT_PARAMETERS_FIRST 0x90
#define QZ_ARRAY_SORT_PARAMETERS_FIRST_WIDTH 2
#define QZ_ARRAY_SORT_PARAMETERS_KEY_START 0x92
#define QZ_ARRAY_SORT_PARAMETERS_KEY_START_WIDTH 2
#define QZ_ARRAY_SORT_PARAMETERS_KEY_TYPE 0x94
#define QZ_ARRAY_SORT_PARAMETERS_KEY_TYPE_WIDTH 2
#define QZ_ARRAY_SORT_PARAMETERS_ORDER 0x96
#define QZ_ARRAY_SORT_PARAMETERS_ORDER_WIDTH 2
#define QZ_ARRAY_SORT_PARAMETERS_KEY_LENGTH 0xb0
#define QZ_ARRAY_SORT_PARAMETERS_KEY_LENGTH_WIDTH 2
#define QZ_ARRAY_SORT_PARAMETERS_STACK_SIZE 0xba
#define QZ_ARRAY_SORT_PARAMETERS_STACK_SIZE_WIDTH 4
typedef struct qz_array_sort_parameters {
    uint8_t unused_0[36];
    uint8_t case_rule[2]; /* u16 */
    uint8_t unused_1[46];
    uint8_t last[2]; /* i16 */
    uint8_t unused_2[34];
    uint8_t element_size[2]; /* u16 */
    uint8_t unused_3[22];
    uint8_t first[2]; /* i16 */
    uint8_t key_start[2]; /* u16 */
    uint8_t key_type[2]; /* i16 */
    uint8_t order[2]; /* u16 */
    uint8_t unused_4[24];
    uint8_t key_length[2]; /* u16 */
    uint8_t unused_5[8];
    uint8_t stack_size[4]; /* u32 */
} qz_array_sort_parameters;
QZ_LAYOUT_CHECK(array_sort_parameters__bytes, sizeof(qz_array_sort_parameters) == QZ_ARRAY_SORT_PARAMETERS_BYTES);
QZ_LAYOUT_CHECK(array_sort_parameters_case_rule, offsetof(qz_array_sort_parameters, case_rule) == QZ_ARRAY_SORT_PARAMETERS_CASE_RULE);
QZ_LAYOUT_CHECK(array_sort_parameters_last, offsetof(qz_array_sort_parameters, last) == QZ_ARRAY_SORT_PARAMETERS_LAST);
QZ_LAYOUT_CHECK(array_sort_parameters_element_size, offsetof(qz_array_sort_parameters, element_size) == QZ_ARRAY_SORT_PARAMETERS_ELEMENT_SIZE);
QZ_LAYOUT_CHECK(array_sort_parameters_first, offsetof(qz_array_sort_parameters, first) == QZ_ARRAY_SORT_PARAMETERS_FIRST);
QZ_LAYOUT_CHECK(array_sort_parameters_key_start, offsetof(qz_array_sort_parameters, key_start) == QZ_ARRAY_SORT_PARAMETERS_KEY_START);
QZ_LAYOUT_CHECK(array_sort_parameters_key_type, offsetof(qz_array_sort_parameters, key_type) == QZ_ARRAY_SORT_PARAMETERS_KEY_TYPE);
QZ_LAYOUT_CHECK(array_sort_parameters_order, offsetof(qz_array_sort_parameters, order) == QZ_ARRAY_SORT_PARAMETERS_ORDER);
QZ_LAYOUT_CHECK(array_sort_parameters_key_length, offsetof(qz_array_sort_parameters, key_length) == QZ_ARRAY_SORT_PARAMETERS_KEY_LENGTH);
QZ_LAYOUT_CHECK(array_sort_parameters_stack_size, offsetof(qz_array_sort_parameters, stack_size) == QZ_ARRAY_SORT_PARAMETERS_STACK_SIZE);

/* value_search_parameters: the parameter record of QZARRAYSEARCHVB */
#define QZ_VALUE_SEARCH_PARAMETERS_BYTES 190
#define QZ_VALUE_SEARCH_PARAMETERS_CASE_RULE 0x24
#define QZ_VALUE_SEARCH_PARAMETERS_CASE_RULE_WIDTH 2
#define QZ_VALUE_SEARCH_PARAMETERS_LAST 0x54
#define QZ_VALUE_SEARCH_PARAMETERS_LAST_WIDTH 2
#define QZ_VALUE_SEARCH_PARAMETERS_FIRST 0x90
#define QZ_VALUE_SEARCH_PARAMETERS_FIRST_WIDTH 2
#define QZ_VALUE_SEARCH_PARAMETERS_KEY_START 0x92
#define QZ_VALUE_SEARCH_PARAMETERS_KEY_START_WIDTH 2
#define QZ_VALUE_SEARCH_PARAMETERS_ELEMENT_SIZE 0x94
#define QZ_VALUE_SEARCH_PARAMETERS_ELEMENT_SIZE_WIDTH 2
#define QZ_VALUE_SEARCH_PARAMETERS_COMPARE_LENGTH 0xb0
#define QZ_VALUE_SEARCH_PARAMETERS_COMPARE_LENGTH_WIDTH 2
typedef struct qz_value_search_parameters {
    uint8_t unused_0[36];
    uint8_t case_rule[2]; /* u16 */
    uint8_t unused_1[46];
    uint8_t last[2]; /* i16 */
    uint8_t unused_2[58];
    uint8_t first[2]; /* i16 */
    uint8_t key_start[2]; /* u16 */
    uint8_t element_size[2]; /* u16 */
    uint8_t unused_3[26];
    uint8_t compare_length[2]; /* u16 */
    uint8_t unused_4[12];
} qz_value_search_parameters;
QZ_LAYOUT_CHECK(value_search_parameters__bytes, sizeof(qz_value_search_parameters) == QZ_VALUE_SEARCH_PARAMETERS_BYTES);
QZ_LAYOUT_CHECK(value_search_parameters_case_rule, offsetof(qz_value_search_parameters, case_rule) == QZ_VALUE_SEARCH_PARAMETERS_CASE_RULE);
QZ_LAYOUT_CHECK(value_search_parameters_last, offsetof(qz_value_search_parameters, last) == QZ_VALUE_SEARCH_PARAMETERS_LAST);
QZ_LAYOUT_CHECK(value_search_parameters_first, offsetof(qz_value_search_parameters, first) == QZ_VALUE_SEARCH_PARAMETERS_FIRST);
QZ_LAYOUT_CHECK(value_search_parameters_key_start, offsetof(qz_value_search_parameters, key_start) == QZ_VALUE_SEARCH_PARAMETERS_KEY_START);
QZ_LAYOUT_CHECK(value_search_parameters_element_size, offsetof(qz_value_search_parameters, element_size) == QZ_VALUE_SEARCH_PARAMETERS_ELEMENT_SIZE);
QZ_LAYOUT_CHECK(value_search_parameters_compare_length, offsetof(qz_value_search_parameters, compare_length) == QZ_VALUE_SEARCH_PARAMETERS_COMPARE_LENGTH);

/* text_search_parameters: the parameter record of the String array searches */
#define QZ_TEXT_SEARCH_PARAMETERS_BYTES 190
#define QZ_TEXT_SEARCH_PARAMETERS_CASE_RULE 0x24
#define QZ_TEXT_SEARCH_PARAMETERS_CASE_RULE_WIDTH 2
#define QZ_TEXT_SEARCH_PARAMETERS_FIRST 0x90
#define QZ_TEXT_SEARCH_PARAMETERS_FIRST_WIDTH 2
#define QZ_TEXT_SEARCH_PARAMETERS_LAST 0x92
#define QZ_TEXT_SEARCH_PARAMETERS_LAST_WIDTH 2
#define QZ_TEXT_SEARCH_PARAMETERS_KEY_START 0x94
#define QZ_TEXT_SEARCH_PARAMETERS_KEY_START_WIDTH 2
#define QZ_TEXT_SEARCH_PARAMETERS_PREFIX_MATCH 0x96
#define QZ_TEXT_SEARCH_PARAMETERS_PREFIX_MATCH_WIDTH 2
typedef struct qz_text_search_parameters {
    uint8_t unused_0[36];
    uint8_t case_rule[2]; /* u16 */
    uint8_t unused_1[106];
    uint8_t first[2]; /* i16 */
    uint8_t last[2]; /* i16 */
    uint8_t key_start[2]; /* u16 */
    uint8_t prefix_match[2]; /* u16 */
    uint8_t unused_2[38];
} qz_text_search_parameters;
QZ_LAYOUT_CHECK(text_search_parameters__bytes, sizeof(qz_text_search_parameters) == QZ_TEXT_SEARCH_PARAMETERS_BYTES);
QZ_LAYOUT_CHECK(text_search_parameters_case_rule, offsetof(qz_text_search_parameters, case_rule) == QZ_TEXT_SEARCH_PARAMETERS_CASE_RULE);
QZ_LAYOUT_CHECK(text_search_parameters_first, offsetof(qz_text_search_parameters, first) == QZ_TEXT_SEARCH_PARAMETERS_FIRST);
QZ_LAYOUT_CHECK(text_search_parameters_last, offsetof(qz_text_search_parameters, last) == QZ_TEXT_SEARCH_PARAMETERS_LAST);
QZ_LAYOUT_CHECK(text_search_parameters_key_start, offsetof(qz_text_search_parameters, key_start) == QZ_TEXT_SEARCH_PARAMETERS_KEY_START);
QZ_LAYOUT_CHECK(text_search_parameters_prefix_match, offsetof(qz_text_search_parameters, prefix_match) == QZ_TEXT_SEARCH_PARAMETERS_PREFIX_MATCH);

/* torvel_dim_parameters: the parameter record of QZTORVELARRAYDIM (the handle is its result) */
#define QZ_TORVEL_DIM_PARAMETERS_BYTES 190
#define QZ_TORVEL_DIM_PARAMETERS_ELEMENT_SIZE 0x90
#define QZ_TORVEL_DIM_PARAMETERS_ELEMENT_SIZE_WIDTH 2
#define QZ_TORVEL_DIM_PARAMETERS_COUNT 0xb2
#define QZ_TORVEL_DIM_PARAMETERS_COUNT_WIDTH 4
typedef struct qz_torvel_dim_parameters {
    uint8_t unused_0[144];
    uint8_t element_size[2]; /* u16 */
    uint8_t unused_1[32];
    uint8_t count[4]; /* u32 */
    uint8_t unused_2[8];
} qz_torvel_dim_parameters;
QZ_LAYOUT_CHECK(torvel_dim_parameters__bytes, sizeof(qz_torvel_dim_parameters) == QZ_TORVEL_DIM_PARAMETERS_BYTES);
QZ_LAYOUT_CHECK(torvel_dim_parameters_element_size, offsetof(qz_torvel_dim_parameters, element_size) == QZ_TORVEL_DIM_PARAMETERS_ELEMENT_SIZE);
QZ_LAYOUT_CHECK(torvel_dim_parameters_count, offsetof(qz_torvel_dim_parameters, count) == QZ_TORVEL_DIM_PARAMETERS_COUNT);

/* torvel_info_parameters: the parameter record of QZTORVELARRAYINFO (the handle is an argument) */
#define QZ_TORVEL_INFO_PARAMETERS_BYTES 190
#define QZ_TORVEL_INFO_PARAMETERS_BLOCK_ID 0x86
#define QZ_TORVEL_INFO_PARAMETERS_BLOCK_ID_WIDTH 2
#define QZ_TORVEL_INFO_PARAMETERS_ELEMENT_SIZE 0x90
#define QZ_TORVEL_INFO_PARAMETERS_ELEMENT_SIZE_WIDTH 2
#define QZ_TORVEL_INFO_PARAMETERS_PER_SEGMENT 0x94
#define QZ_TORVEL_INFO_PARAMETERS_PER_SEGMENT_WIDTH 2
#define QZ_TORVEL_INFO_PARAMETERS_COUNT 0xb2
#define QZ_TORVEL_INFO_PARAMETERS_COUNT_WIDTH 4
#define QZ_TORVEL_INFO_PARAMETERS_PARAGRAPHS 0xb6
#define QZ_TORVEL_INFO_PARAMETERS_PARAGRAPHS_WIDTH 4
#define QZ_TORVEL_INFO_PARAMETERS_BLOCK_BYTES 0xba
#define QZ_TORVEL_INFO_PARAMETERS_BLOCK_BYTES_WIDTH 4
typedef struct qz_torvel_info_parameters {
    uint8_t unused_0[134];
    uint8_t block_id[2]; /* u16 */
    uint8_t unused_1[8];
    uint8_t element_size[2]; /* u16 */
    uint8_t unused_2[2];
    uint8_t per_segment[2]; /* u16 */
    uint8_t unused_3[28];
    uint8_t count[4]; /* u32 */
    uint8_t paragraphs[4]; /* u32 */
    uint8_t block_bytes[4]; /* u32 */
} qz_torvel_info_parameters;
QZ_LAYOUT_CHECK(torvel_info_parameters__bytes, sizeof(qz_torvel_info_parameters) == QZ_TORVEL_INFO_PARAMETERS_BYTES);
QZ_LAYOUT_CHECK(torvel_info_parameters_block_id, offsetof(qz_torvel_info_parameters, block_id) == QZ_TORVEL_INFO_PARAMETERS_BLOCK_ID);
QZ_LAYOUT_CHECK(torvel_info_parameters_element_size, offsetof(qz_torvel_info_parameters, element_size) == QZ_TORVEL_INFO_PARAMETERS_ELEMENT_SIZE);
QZ_LAYOUT_CHECK(torvel_info_parameters_per_segment, offsetof(qz_torvel_info_parameters, per_segment) == QZ_TORVEL_INFO_PARAMETERS_PER_SEGMENT);
QZ_LAYOUT_CHECK(torvel_info_parameters_count, offsetof(qz_torvel_info_parameters, count) == QZ_TORVEL_INFO_PARAMETERS_COUNT);
QZ_LAYOUT_CHECK(torvel_info_parameters_paragraphs, offsetof(qz_torvel_info_parameters, paragraphs) == QZ_TORVEL_INFO_PARAMETERS_PARAGRAPHS);
QZ_LAYOUT_CHECK(torvel_info_parameters_block_bytes, offsetof(qz_torvel_info_parameters, block_bytes) == QZ_TORVEL_INFO_PARAMETERS_BLOCK_BYTES);

/* torvel_window_parameters: the parameter record of the Torvel element calls, searches and sorts */
#define QZ_TORVEL_WINDOW_PARAMETERS_BYTES 190
#define QZ_TORVEL_WINDOW_PARAMETERS_CASE_RULE 0x24
#define QZ_TORVEL_WINDOW_PARAMETERS_CASE_RULE_WIDTH 2
#define QZ_TORVEL_WINDOW_PARAMETERS_KEY_START 0x92
#define QZ_TORVEL_WINDOW_PARAMETERS_KEY_START_WIDTH 2
#define QZ_TORVEL_WINDOW_PARAMETERS_KEY_TYPE 0x94
#define QZ_TORVEL_WINDOW_PARAMETERS_KEY_TYPE_WIDTH 2
#define QZ_TORVEL_WINDOW_PARAMETERS_ORDER 0x96
#define QZ_TORVEL_WINDOW_PARAMETERS_ORDER_WIDTH 2
#define QZ_TORVEL_WINDOW_PARAMETERS_HANDLE 0xaa
#define QZ_TORVEL_WINDOW_PARAMETERS_HANDLE_WIDTH 2
#define QZ_TORVEL_WINDOW_PARAMETERS_KEY_LENGTH 0xb0
#define QZ_TORVEL_WINDOW_PARAMETERS_KEY_LENGTH_WIDTH 2
#define QZ_TORVEL_WINDOW_PARAMETERS_FIRST 0xb2
#define QZ_TORVEL_WINDOW_PARAMETERS_FIRST_WIDTH 4
#define QZ_TORVEL_WINDOW_PARAMETERS_LAST 0xb6
#define QZ_TORVEL_WINDOW_PARAMETERS_LAST_WIDTH 4
typedef struct qz_torvel_window_parameters {
    uint8_t unused_0[36];
    uint8_t case_rule[2]; /* u16 */
    uint8_t unused_1[108];
    uint8_t key_start[2]; /* u16 */
    uint8_t key_type[2]; /* i16 */
    uint8_t order[2]; /* u16 */
    uint8_t unused_2[18];
    uint8_t handle[2]; /* u16 */
    uint8_t unused_3[4];
    uint8_t key_length[2]; /* u16 */
    uint8_t first[4]; /* i32 */
    uint8_t last[4]; /* u32 */
    uint8_t unused_4[4];
} qz_torvel_window_parameters;
QZ_LAYOUT_CHECK(torvel_window_parameters__bytes, sizeof(qz_torvel_window_parameters) == QZ_TORVEL_WINDOW_PARAMETERS_BYTES);
QZ_LAYOUT_CHECK(torvel_window_parameters_case_rule, offsetof(qz_torvel_window_parameters, case_rule) == QZ_TORVEL_WINDOW_PARAMETERS_CASE_RULE);
QZ_LAYOUT_CHECK(torvel_window_parameters_key_start, offsetof(qz_torvel_window_parameters, key_start) == QZ_TORVEL_WINDOW_PARAMETERS_KEY_START);
QZ_LAYOUT_CHECK(torvel_window_parameters_key_type, offsetof(qz_torvel_window_parameters, key_type) == QZ_TORVEL_WINDOW_PARAMETERS_KEY_TYPE);
QZ_LAYOUT_CHECK(torvel_window_parameters_order, offsetof(qz_torvel_window_parameters, order) == QZ_TORVEL_WINDOW_PARAMETERS_ORDER);
QZ_LAYOUT_CHECK(torvel_window_parameters_handle, offsetof(qz_torvel_window_parameters, handle) == QZ_TORVEL_WINDOW_PARAMETERS_HANDLE);
QZ_LAYOUT_CHECK(torvel_window_parameters_key_length, offsetof(qz_torvel_window_parameters, key_length) == QZ_TORVEL_WINDOW_PARAMETERS_KEY_LENGTH);
QZ_LAYOUT_CHECK(torvel_window_parameters_first, offsetof(qz_torvel_window_parameters, first) == QZ_TORVEL_WINDOW_PARAMETERS_FIRST);
QZ_LAYOUT_CHECK(torvel_window_parameters_last, offsetof(qz_torvel_window_parameters, last) == QZ_TORVEL_WINDOW_PARAMETERS_LAST);

/* torvel_delete_parameters: the parameter record of QZTORVELARRAYDELETE */
#define QZ_TORVEL_DELETE_PARAMETERS_BYTES 190
#define QZ_TORVEL_DELETE_PARAMETERS_DELETE_COUNT 0x90
#define QZ_TORVEL_DELETE_PARAMETERS_DELETE_COUNT_WIDTH 2
#define QZ_TORVEL_DELETE_PARAMETERS_HANDLE 0xaa
#define QZ_TORVEL_DELETE_PARAMETERS_HANDLE_WIDTH 2
#define QZ_TORVEL_DELETE_PARAMETERS_FIRST 0xb2
#define QZ_TORVEL_DELETE_PARAMETERS_FIRST_WIDTH 4
#define QZ_TORVEL_DELETE_PARAMETERS_LAST 0xb6
#define QZ_TORVEL_DELETE_PARAMETERS_LAST_WIDTH 4
typedef struct qz_torvel_delete_parameters {
    uint8_t unused_0[144];
    uint8_t delete_count[2]; /* i16 */
    uint8_t unused_1[24];
    uint8_t handle[2]; /* u16 */
    uint8_t unused_2[6];
    uint8_t first[4]; /* i32 */
    uint8_t last[4]; /* u32 */
    uint8_t unused_3[4];
} qz_torvel_delete_parameters;
QZ_LAYOUT_CHECK(torvel_delete_parameters__bytes, sizeof(qz_torvel_delete_parameters) == QZ_TORVEL_DELETE_PARAMETERS_BYTES);
QZ_LAYOUT_CHECK(torvel_delete_parameters_delete_count, offsetof(qz_torvel_delete_parameters, delete_count) == QZ_TORVEL_DELETE_PARAMETERS_DELETE_COUNT);
QZ_LAYOUT_CHECK(torvel_delete_parameters_handle, offsetof(qz_torvel_delete_parameters, handle) == QZ_TORVEL_DELETE_PARAMETERS_HANDLE);
QZ_LAYOUT_CHECK(torvel_delete_parameters_first, offsetof(qz_torvel_delete_parameters, first) == QZ_TORVEL_DELETE_PARAMETERS_FIRST);
QZ_LAYOUT_CHECK(torvel_delete_parameters_last, offsetof(qz_torvel_delete_parameters, last) == QZ_TORVEL_DELETE_PARAMETERS_LAST);

/* huge_string_parameters: the parameter record of the huge string arrays */
#define QZ_HUGE_STRING_PARAMETERS_BYTES 190
#define QZ_HUGE_STRING_PARAMETERS_CASE_RULE 0x24
#define QZ_HUGE_STRING_PARAMETERS_CASE_RULE_WIDTH 2
#define QZ_HUGE_STRING_PARAMETERS_END 0x54
#define QZ_HUGE_STRING_PARAMETERS_END_WIDTH 2
#define QZ_HUGE_STRING_PARAMETERS_INDEX_ID 0x86
#define QZ_HUGE_STRING_PARAMETERS_INDEX_ID_WIDTH 2
#define QZ_HUGE_STRING_PARAMETERS_ELEMENT 0x90
#define QZ_HUGE_STRING_PARAMETERS_ELEMENT_WIDTH 2
#define QZ_HUGE_STRING_PARAMETERS_COUNT 0x92
#define QZ_HUGE_STRING_PARAMETERS_COUNT_WIDTH 2
#define QZ_HUGE_STRING_PARAMETERS_DATA_ID 0x94
#define QZ_HUGE_STRING_PARAMETERS_DATA_ID_WIDTH 2
#define QZ_HUGE_STRING_PARAMETERS_ARRAY 0xaa
#define QZ_HUGE_STRING_PARAMETERS_ARRAY_WIDTH 2
#define QZ_HUGE_STRING_PARAMETERS_FREE_BYTES 0xb2
#define QZ_HUGE_STRING_PARAMETERS_FREE_BYTES_WIDTH 4
#define QZ_HUGE_STRING_PARAMETERS_AREA_SIZE 0xba
#define QZ_HUGE_STRING_PARAMETERS_AREA_SIZE_WIDTH 4
typedef struct qz_huge_string_parameters {
    uint8_t unused_0[36];
    uint8_t case_rule[2]; /* u16 */
    uint8_t unused_1[46];
    uint8_t end[2]; /* i16 */
    uint8_t unused_2[48];
    uint8_t index_id[2]; /* u16 */
    uint8_t unused_3[8];
    uint8_t element[2]; /* i16 */
    uint8_t count[2]; /* u16 */
    uint8_t data_id[2]; /* u16 */
    uint8_t unused_4[20];
    uint8_t array[2]; /* u16 */
    uint8_t unused_5[6];
    uint8_t free_bytes[4]; /* u32 */
    uint8_t unused_6[4];
    uint8_t area_size[4]; /* u32 */
} qz_huge_string_parameters;
QZ_LAYOUT_CHECK(huge_string_parameters__bytes, sizeof(qz_huge_string_parameters) == QZ_HUGE_STRING_PARAMETERS_BYTES);
QZ_LAYOUT_CHECK(huge_string_parameters_case_rule, offsetof(qz_huge_string_parameters, case_rule) == QZ_HUGE_STRING_PARAMETERS_CASE_RULE);
QZ_LAYOUT_CHECK(huge_string_parameters_end, offsetof(qz_huge_string_parameters, end) == QZ_HUGE_STRING_PARAMETERS_END);
QZ_LAYOUT_CHECK(huge_string_parameters_index_id, offsetof(qz_huge_string_parameters, index_id) == QZ_HUGE_STRING_PARAMETERS_INDEX_ID);
QZ_LAYOUT_CHECK(huge_string_parameters_element, offsetof(qz_huge_string_parameters, element) == QZ_HUGE_STRING_PARAMETERS_ELEMENT);
QZ_LAYOUT_CHECK(huge_string_parameters_count, offsetof(qz_huge_string_parameters, count) == QZ_HUGE_STRING_PARAMETERS_COUNT);
QZ_LAYOUT_CHECK(huge_string_parameters_data_id, offsetof(qz_huge_string_parameters, data_id) == QZ_HUGE_STRING_PARAMETERS_DATA_ID);
QZ_LAYOUT_CHECK(huge_string_parameters_array, offsetof(qz_huge_string_parameters, array) == QZ_HUGE_STRING_PARAMETERS_ARRAY);
QZ_LAYOUT_CHECK(huge_string_parameters_free_bytes, offsetof(qz_huge_string_parameters, free_bytes) == QZ_HUGE_STRING_PARAMETERS_FREE_BYTES);
QZ_LAYOUT_CHECK(huge_string_parameters_area_size, offsetof(qz_huge_string_parameters, area_size) == QZ_HUGE_STRING_PARAMETERS_AREA_SIZE);

/* block_transfer_parameters: the parameter record of the block reads and writes */
#define QZ_BLOCK_TRANSFER_PARAMETERS_BYTES 190
#define QZ_BLOCK_TRANSFER_PARAMETERS_AREA_SELECTOR 0x86
#define QZ_BLOCK_TRANSFER_PARAMETERS_AREA_SELECTOR_WIDTH 2
#define QZ_BLOCK_TRANSFER_PARAMETERS_AREA_OFFSET 0x88
#define QZ_BLOCK_TRANSFER_PARAMETERS_AREA_OFFSET_WIDTH 2
#define QZ_BLOCK_TRANSFER_PARAMETERS_FILE_POSITION 0xb2
#define QZ_BLOCK_TRANSFER_PARAMETERS_FILE_POSITION_WIDTH 4
#define QZ_BLOCK_TRANSFER_PARAMETERS_COUNT 0xba
#define QZ_BLOCK_TRANSFER_PARAMETERS_COUNT_WIDTH 4
typedef struct qz_block_transfer_parameters {
    uint8_t unused_0[134];
    uint8_t area_selector[2]; /* u16 */
    uint8_t area_offset[2]; /* u16 */
    uint8_t unused_1[40];
    uint8_t file_position[4]; /* u32 */
    uint8_t unused_2[4];
    uint8_t count[4]; /* u32 */
} qz_block_transfer_parameters;
QZ_LAYOUT_CHECK(block_transfer_parameters__bytes, sizeof(qz_block_transfer_parameters) == QZ_BLOCK_TRANSFER_PARAMETERS_BYTES);
QZ_LAYOUT_CHECK(block_transfer_parameters_area_selector, offsetof(qz_block_transfer_parameters, area_selector) == QZ_BLOCK_TRANSFER_PARAMETERS_AREA_SELECTOR);
QZ_LAYOUT_CHECK(block_transfer_parameters_area_offset, offsetof(qz_block_transfer_parameters, area_offset) == QZ_BLOCK_TRANSFER_PARAMETERS_AREA_OFFSET);
QZ_LAYOUT_CHECK(block_transfer_parameters_file_position, offsetof(qz_block_transfer_parameters, file_position) == QZ_BLOCK_TRANSFER_PARAMETERS_FILE_POSITION);
QZ_LAYOUT_CHECK(block_transfer_parameters_count, offsetof(qz_block_transfer_parameters, count) == QZ_BLOCK_TRANSFER_PARAMETERS_COUNT);

/* array_file_parameters: the parameter record of the array files */
#define QZ_ARRAY_FILE_PARAMETERS_BYTES 190
#define QZ_ARRAY_FILE_PARAMETERS_ELEMENT_COUNT 0x90
#define QZ_ARRAY_FILE_PARAMETERS_ELEMENT_COUNT_WIDTH 2
#define QZ_ARRAY_FILE_PARAMETERS_ELEMENT_SIZE 0x92
#define QZ_ARRAY_FILE_PARAMETERS_ELEMENT_SIZE_WIDTH 2
typedef struct qz_array_file_parameters {
    uint8_t unused_0[144];
    uint8_t element_count[2]; /* u16 */
    uint8_t element_size[2]; /* u16 */
    uint8_t unused_1[42];
} qz_array_file_parameters;
QZ_LAYOUT_CHECK(array_file_parameters__bytes, sizeof(qz_array_file_parameters) == QZ_ARRAY_FILE_PARAMETERS_BYTES);
QZ_LAYOUT_CHECK(array_file_parameters_element_count, offsetof(qz_array_file_parameters, element_count) == QZ_ARRAY_FILE_PARAMETERS_ELEMENT_COUNT);
QZ_LAYOUT_CHECK(array_file_parameters_element_size, offsetof(qz_array_file_parameters, element_size) == QZ_ARRAY_FILE_PARAMETERS_ELEMENT_SIZE);

/* file_information: a directory entry: QZFILEINFORMATION, and each record of QZREADDIRECTORYVB */
#define QZ_FILE_INFORMATION_BYTES 24
#define QZ_FILE_INFORMATION_ATTRIBUTES 0x00
#define QZ_FILE_INFORMATION_ATTRIBUTES_WIDTH 2
#define QZ_FILE_INFORMATION_TIME 0x02
#define QZ_FILE_INFORMATION_TIME_WIDTH 2
#define QZ_FILE_INFORMATION_RESERVED 0x04
#define QZ_FILE_INFORMATION_RESERVED_WIDTH 2
#define QZ_FILE_INFORMATION_DATE 0x06
#define QZ_FILE_INFORMATION_DATE_WIDTH 2
#define QZ_FILE_INFORMATION_SIZE 0x08
#define QZ_FILE_INFORMATION_SIZE_WIDTH 4
#define QZ_FILE_INFORMATION_NAME 0x0c
#define QZ_FILE_INFORMATION_NAME_WIDTH 12
typedef struct qz_file_information {
    uint8_t attributes[2]; /* u16 */
    uint8_t time[2]; /* u16 */
    uint8_t reserved[2]; /* u16 */
    uint8_t date[2]; /* u16 */
    uint8_t size[4]; /* u32 */
    uint8_t name[12]; /* text */
} qz_file_information;
QZ_LAYOUT_CHECK(file_information__bytes, sizeof(qz_file_information) == QZ_FILE_INFORMATION_BYTES);
QZ_LAYOUT_CHECK(file_information_attributes, offsetof(qz_file_information, attributes) == QZ_FILE_INFORMATION_ATTRIBUTES);
QZ_LAYOUT_CHECK(file_information_time, offsetof(qz_file_information, time) == QZ_FILE_INFORMATION_TIME);
QZ_LAYOUT_CHECK(file_information_reserved, offsetof(qz_file_information, reserved) == QZ_FILE_INFORMATION_RESERVED);
QZ_LAYOUT_CHECK(file_information_date, offsetof(qz_file_information, date) == QZ_FILE_INFORMATION_DATE);
QZ_LAYOUT_CHECK(file_information_size, offsetof(qz_file_information, size) == QZ_FILE_INFORMATION_SIZE);
QZ_LAYOUT_CHECK(file_information_name, offsetof(qz_file_information, name) == QZ_FILE_INFORMATION_NAME);

/* directory_record: an element of the array QZREADDIRECTORYVB fills */
#define QZ_DIRECTORY_RECORD_BYTES 32
#define QZ_DIRECTORY_RECORD_ATTRIBUTES 0x00
#define QZ_DIRECTORY_RECORD_ATTRIBUTES_WIDTH 2
#define QZ_DIRECTORY_RECORD_TIME 0x02
#define QZ_DIRECTORY_RECORD_TIME_WIDTH 2
#define QZ_DIRECTORY_RECORD_RESERVED 0x04
#define QZ_DIRECTORY_RECORD_RESERVED_WIDTH 2
#define QZ_DIRECTORY_RECORD_DATE 0x06
#define QZ_DIRECTORY_RECORD_DATE_WIDTH 2
#define QZ_DIRECTORY_RECORD_SIZE 0x08
#define QZ_DIRECTORY_RECORD_SIZE_WIDTH 4
#define QZ_DIRECTORY_RECORD_NAME 0x0c
#define QZ_DIRECTORY_RECORD_NAME_WIDTH 12
#define QZ_DIRECTORY_RECORD_CALLER 0x18
#define QZ_DIRECTORY_RECORD_CALLER_WIDTH 8
typedef struct qz_directory_record {
    uint8_t attributes[2]; /* u16 */
    uint8_t time[2]; /* u16 */
    uint8_t reserved[2]; /* u16 */
    uint8_t date[2]; /* u16 */
    uint8_t size[4]; /* u32 */
    uint8_t name[12]; /* text */
    uint8_t caller[8]; /* text */
} qz_directory_record;
QZ_LAYOUT_CHECK(directory_record__bytes, sizeof(qz_directory_record) == QZ_DIRECTORY_RECORD_BYTES);
QZ_LAYOUT_CHECK(directory_record_attributes, offsetof(qz_directory_record, attributes) == QZ_DIRECTORY_RECORD_ATTRIBUTES);
QZ_LAYOUT_CHECK(directory_record_time, offsetof(qz_directory_record, time) == QZ_DIRECTORY_RECORD_TIME);
QZ_LAYOUT_CHECK(directory_record_reserved, offsetof(qz_directory_record, reserved) == QZ_DIRECTORY_RECORD_RESERVED);
QZ_LAYOUT_CHECK(directory_record_date, offsetof(qz_directory_record, date) == QZ_DIRECTORY_RECORD_DATE);
QZ_LAYOUT_CHECK(directory_record_size, offsetof(qz_directory_record, size) == QZ_DIRECTORY_RECORD_SIZE);
QZ_LAYOUT_CHECK(directory_record_name, offsetof(qz_directory_record, name) == QZ_DIRECTORY_RECORD_NAME);
QZ_LAYOUT_CHECK(directory_record_caller, offsetof(qz_directory_record, caller) == QZ_DIRECTORY_RECORD_CALLER);

/* file_dialog_info: the record of QZGETOPENFILENAME and QZGETSAVEFILENAME */
#define QZ_FILE_DIALOG_INFO_BYTES 32
#define QZ_FILE_DIALOG_INFO_OWNER 0x00
#define QZ_FILE_DIALOG_INFO_OWNER_WIDTH 2
#define QZ_FILE_DIALOG_INFO_FILTER_INDEX 0x02
#define QZ_FILE_DIALOG_INFO_FILTER_INDEX_WIDTH 4
#define QZ_FILE_DIALOG_INFO_FILE_NAME 0x06
#define QZ_FILE_DIALOG_INFO_FILE_NAME_WIDTH 4
#define QZ_FILE_DIALOG_INFO_TITLE 0x0a
#define QZ_FILE_DIALOG_INFO_TITLE_WIDTH 4
#define QZ_FILE_DIALOG_INFO_INITIAL_DIR 0x0e
#define QZ_FILE_DIALOG_INFO_INITIAL_DIR_WIDTH 4
#define QZ_FILE_DIALOG_INFO_DEFAULT_EXTENSION 0x12
#define QZ_FILE_DIALOG_INFO_DEFAULT_EXTENSION_WIDTH 4
#define QZ_FILE_DIALOG_INFO_FILTER_COUNT 0x16
#define QZ_FILE_DIALOG_INFO_FILTER_COUNT_WIDTH 2
#define QZ_FILE_DIALOG_INFO_FLAGS 0x18
#define QZ_FILE_DIALOG_INFO_FLAGS_WIDTH 4
#define QZ_FILE_DIALOG_INFO_FILE_OFFSET 0x1c
#define QZ_FILE_DIALOG_INFO_FILE_OFFSET_WIDTH 2
#define QZ_FILE_DIALOG_INFO_EXTENSION_OFFSET 0x1e
#define QZ_FILE_DIALOG_INFO_EXTENSION_OFFSET_WIDTH 2
typedef struct qz_file_dialog_info {
    uint8_t owner[2]; /* u16 */
    uint8_t filter_index[4]; /* u32 */
    uint8_t file_name[4]; /* hstr */
    uint8_t title[4]; /* hstr */
    uint8_t initial_dir[4]; /* hstr */
    uint8_t default_extension[4]; /* hstr */
    uint8_t filter_count[2]; /* i16 */
    uint8_t flags[4]; /* u32 */
    uint8_t file_offset[2]; /* u16 */
    uint8_t extension_offset[2]; /* u16 */
} qz_file_dialog_info;
QZ_LAYOUT_CHECK(file_dialog_info__bytes, sizeof(qz_file_dialog_info) == QZ_FILE_DIALOG_INFO_BYTES);
QZ_LAYOUT_CHECK(file_dialog_info_owner, offsetof(qz_file_dialog_info, owner) == QZ_FILE_DIALOG_INFO_OWNER);
QZ_LAYOUT_CHECK(file_dialog_info_filter_index, offsetof(qz_file_dialog_info, filter_index) == QZ_FILE_DIALOG_INFO_FILTER_INDEX);
QZ_LAYOUT_CHECK(file_dialog_info_file_name, offsetof(qz_file_dialog_info, file_name) == QZ_FILE_DIALOG_INFO_FILE_NAME);
QZ_LAYOUT_CHECK(file_dialog_info_title, offsetof(qz_file_dialog_info, title) == QZ_FILE_DIALOG_INFO_TITLE);
QZ_LAYOUT_CHECK(file_dialog_info_initial_dir, offsetof(qz_file_dialog_info, initial_dir) == QZ_FILE_DIALOG_INFO_INITIAL_DIR);
QZ_LAYOUT_CHECK(file_dialog_info_default_extension, offsetof(qz_file_dialog_info, default_extension) == QZ_FILE_DIALOG_INFO_DEFAULT_EXTENSION);
QZ_LAYOUT_CHECK(file_dialog_info_filter_count, offsetof(qz_file_dialog_info, filter_count) == QZ_FILE_DIALOG_INFO_FILTER_COUNT);
QZ_LAYOUT_CHECK(file_dialog_info_flags, offsetof(qz_file_dialog_info, flags) == QZ_FILE_DIALOG_INFO_FLAGS);
QZ_LAYOUT_CHECK(file_dialog_info_file_offset, offsetof(qz_file_dialog_info, file_offset) == QZ_FILE_DIALOG_INFO_FILE_OFFSET);
QZ_LAYOUT_CHECK(file_dialog_info_extension_offset, offsetof(qz_file_dialog_info, extension_offset) == QZ_FILE_DIALOG_INFO_EXTENSION_OFFSET);

/* font_dialog_info: the record of QZCHOOSEFONT: CHOOSEFONT from its owner field on */
#define QZ_FONT_DIALOG_INFO_BYTES 42
#define QZ_FONT_DIALOG_INFO_OWNER 0x00
#define QZ_FONT_DIALOG_INFO_OWNER_WIDTH 2
#define QZ_FONT_DIALOG_INFO_DC 0x02
#define QZ_FONT_DIALOG_INFO_DC_WIDTH 2
#define QZ_FONT_DIALOG_INFO_LOG_FONT 0x04
#define QZ_FONT_DIALOG_INFO_LOG_FONT_WIDTH 4
#define QZ_FONT_DIALOG_INFO_POINT_SIZE 0x08
#define QZ_FONT_DIALOG_INFO_POINT_SIZE_WIDTH 2
#define QZ_FONT_DIALOG_INFO_FLAGS 0x0a
#define QZ_FONT_DIALOG_INFO_FLAGS_WIDTH 4
#define QZ_FONT_DIALOG_INFO_COLORS 0x0e
#define QZ_FONT_DIALOG_INFO_COLORS_WIDTH 4
#define QZ_FONT_DIALOG_INFO_CUSTOM_DATA 0x12
#define QZ_FONT_DIALOG_INFO_CUSTOM_DATA_WIDTH 4
#define QZ_FONT_DIALOG_INFO_HOOK 0x16
#define QZ_FONT_DIALOG_INFO_HOOK_WIDTH 4
#define QZ_FONT_DIALOG_INFO_TEMPLATE_NAME 0x1a
#define QZ_FONT_DIALOG_INFO_TEMPLATE_NAME_WIDTH 4
#define QZ_FONT_DIALOG_INFO_INSTANCE 0x1e
#define QZ_FONT_DIALOG_INFO_INSTANCE_WIDTH 2
#define QZ_FONT_DIALOG_INFO_STYLE 0x20
#define QZ_FONT_DIALOG_INFO_STYLE_WIDTH 4
#define QZ_FONT_DIALOG_INFO_FONT_TYPE 0x24
#define QZ_FONT_DIALOG_INFO_FONT_TYPE_WIDTH 2
#define QZ_FONT_DIALOG_INFO_SIZE_MIN 0x26
#define QZ_FONT_DIALOG_INFO_SIZE_MIN_WIDTH 2
#define QZ_FONT_DIALOG_INFO_SIZE_MAX 0x28
#define QZ_FONT_DIALOG_INFO_SIZE_MAX_WIDTH 2
typedef struct qz_font_dialog_info {
    uint8_t owner[2]; /* u16 */
    uint8_t dc[2]; /* u16 */
    uint8_t log_font[4]; /* far */
    uint8_t point_size[2]; /* i16 */
    uint8_t flags[4]; /* u32 */
    uint8_t colors[4]; /* u32 */
    uint8_t custom_data[4]; /* u32 */
    uint8_t hook[4]; /* far */
    uint8_t template_name[4]; /* far */
    uint8_t instance[2]; /* u16 */
    uint8_t style[4]; /* far */
    uint8_t font_type[2]; /* u16 */
    uint8_t size_min[2]; /* i16 */
    uint8_t size_max[2]; /* i16 */
} qz_font_dialog_info;
QZ_LAYOUT_CHECK(font_dialog_info__bytes, sizeof(qz_font_dialog_info) == QZ_FONT_DIALOG_INFO_BYTES);
QZ_LAYOUT_CHECK(font_dialog_info_owner, offsetof(qz_font_dialog_info, owner) == QZ_FONT_DIALOG_INFO_OWNER);
QZ_LAYOUT_CHECK(font_dialog_info_dc, offsetof(qz_font_dialog_info, dc) == QZ_FONT_DIALOG_INFO_DC);
QZ_LAYOUT_CHECK(font_dialog_info_log_font, offsetof(qz_font_dialog_info, log_font) == QZ_FONT_DIALOG_INFO_LOG_FONT);
QZ_LAYOUT_CHECK(font_dialog_info_point_size, offsetof(qz_font_dialog_info, point_size) == QZ_FONT_DIALOG_INFO_POINT_SIZE);
QZ_LAYOUT_CHECK(font_dialog_info_flags, offsetof(qz_font_dialog_info, flags) == QZ_FONT_DIALOG_INFO_FLAGS);
QZ_LAYOUT_CHECK(font_dialog_info_colors, offsetof(qz_font_dialog_info, colors) == QZ_FONT_DIALOG_INFO_COLORS);
QZ_LAYOUT_CHECK(font_dialog_info_custom_data, offsetof(qz_font_dialog_info, custom_data) == QZ_FONT_DIALOG_INFO_CUSTOM_DATA);
QZ_LAYOUT_CHECK(font_dialog_info_hook, offsetof(qz_font_dialog_info, hook) == QZ_FONT_DIALOG_INFO_HOOK);
QZ_LAYOUT_CHECK(font_dialog_info_template_name, offsetof(qz_font_dialog_info, template_name) == QZ_FONT_DIALOG_INFO_TEMPLATE_NAME);
QZ_LAYOUT_CHECK(font_dialog_info_instance, offsetof(qz_font_dialog_info, instance) == QZ_FONT_DIALOG_INFO_INSTANCE);
QZ_LAYOUT_CHECK(font_dialog_info_style, offsetof(qz_font_dialog_info, style) == QZ_FONT_DIALOG_INFO_STYLE);
QZ_LAYOUT_CHECK(font_dialog_info_font_type, offsetof(qz_font_dialog_info, font_type) == QZ_FONT_DIALOG_INFO_FONT_TYPE);
QZ_LAYOUT_CHECK(font_dialog_info_size_min, offsetof(qz_font_dialog_info, size_min) == QZ_FONT_DIALOG_INFO_SIZE_MIN);
QZ_LAYOUT_CHECK(font_dialog_info_size_max, offsetof(qz_font_dialog_info, size_max) == QZ_FONT_DIALOG_INFO_SIZE_MAX);

/* print_dialog_info: the record of QZPRINTDLG and QZPRINTDLGDEF: PRINTDLG from its owner field on */
#define QZ_PRINT_DIALOG_INFO_BYTES 22
#define QZ_PRINT_DIALOG_INFO_OWNER 0x00
#define QZ_PRINT_DIALOG_INFO_OWNER_WIDTH 2
#define QZ_PRINT_DIALOG_INFO_DEV_MODE 0x02
#define QZ_PRINT_DIALOG_INFO_DEV_MODE_WIDTH 2
#define QZ_PRINT_DIALOG_INFO_DEV_NAMES 0x04
#define QZ_PRINT_DIALOG_INFO_DEV_NAMES_WIDTH 2
#define QZ_PRINT_DIALOG_INFO_DC 0x06
#define QZ_PRINT_DIALOG_INFO_DC_WIDTH 2
#define QZ_PRINT_DIALOG_INFO_FLAGS 0x08
#define QZ_PRINT_DIALOG_INFO_FLAGS_WIDTH 4
#define QZ_PRINT_DIALOG_INFO_FROM_PAGE 0x0c
#define QZ_PRINT_DIALOG_INFO_FROM_PAGE_WIDTH 2
#define QZ_PRINT_DIALOG_INFO_TO_PAGE 0x0e
#define QZ_PRINT_DIALOG_INFO_TO_PAGE_WIDTH 2
#define QZ_PRINT_DIALOG_INFO_MIN_PAGE 0x10
#define QZ_PRINT_DIALOG_INFO_MIN_PAGE_WIDTH 2
#define QZ_PRINT_DIALOG_INFO_MAX_PAGE 0x12
#define QZ_PRINT_DIALOG_INFO_MAX_PAGE_WIDTH 2
#define QZ_PRINT_DIALOG_INFO_COPIES 0x14
#define QZ_PRINT_DIALOG_INFO_COPIES_WIDTH 2
typedef struct qz_print_dialog_info {
    uint8_t owner[2]; /* u16 */
    uint8_t dev_mode[2]; /* u16 */
    uint8_t dev_names[2]; /* u16 */
    uint8_t dc[2]; /* u16 */
    uint8_t flags[4]; /* u32 */
    uint8_t from_page[2]; /* u16 */
    uint8_t to_page[2]; /* u16 */
    uint8_t min_page[2]; /* u16 */
    uint8_t max_page[2]; /* u16 */
    uint8_t copies[2]; /* u16 */
} qz_print_dialog_info;
QZ_LAYOUT_CHECK(print_dialog_info__bytes, sizeof(qz_print_dialog_info) == QZ_PRINT_DIALOG_INFO_BYTES);
QZ_LAYOUT_CHECK(print_dialog_info_owner, offsetof(qz_print_dialog_info, owner) == QZ_PRINT_DIALOG_INFO_OWNER);
QZ_LAYOUT_CHECK(print_dialog_info_dev_mode, offsetof(qz_print_dialog_info, dev_mode) == QZ_PRINT_DIALOG_INFO_DEV_MODE);
QZ_LAYOUT_CHECK(print_dialog_info_dev_names, offsetof(qz_print_dialog_info, dev_names) == QZ_PRINT_DIALOG_INFO_DEV_NAMES);
QZ_LAYOUT_CHECK(print_dialog_info_dc, offsetof(qz_print_dialog_info, dc) == QZ_PRINT_DIALOG_INFO_DC);
QZ_LAYOUT_CHECK(print_dialog_info_flags, offsetof(qz_print_dialog_info, flags) == QZ_PRINT_DIALOG_INFO_FLAGS);
QZ_LAYOUT_CHECK(print_dialog_info_from_page, offsetof(qz_print_dialog_info, from_page) == QZ_PRINT_DIALOG_INFO_FROM_PAGE);
QZ_LAYOUT_CHECK(print_dialog_info_to_page, offsetof(qz_print_dialog_info, to_page) == QZ_PRINT_DIALOG_INFO_TO_PAGE);
QZ_LAYOUT_CHECK(print_dialog_info_min_page, offsetof(qz_print_dialog_info, min_page) == QZ_PRINT_DIALOG_INFO_MIN_PAGE);
QZ_LAYOUT_CHECK(print_dialog_info_max_page, offsetof(qz_print_dialog_info, max_page) == QZ_PRINT_DIALOG_INFO_MAX_PAGE);
QZ_LAYOUT_CHECK(print_dialog_info_copies, offsetof(qz_print_dialog_info, copies) == QZ_PRINT_DIALOG_INFO_COPIES);

/* logfont: the Windows 3.1 LOGFONT record of QZSETFONT and QZCHOOSEFONT */
#define QZ_LOGFONT_BYTES 50
#define QZ_LOGFONT_HEIGHT 0x00
#define QZ_LOGFONT_HEIGHT_WIDTH 2
#define QZ_LOGFONT_WIDTH 0x02
#define QZ_LOGFONT_WIDTH_WIDTH 2
#define QZ_LOGFONT_ESCAPEMENT 0x04
#define QZ_LOGFONT_ESCAPEMENT_WIDTH 2
#define QZ_LOGFONT_ORIENTATION 0x06
#define QZ_LOGFONT_ORIENTATION_WIDTH 2
#define QZ_LOGFONT_WEIGHT 0x08
#define QZ_LOGFONT_WEIGHT_WIDTH 2
#define QZ_LOGFONT_ITALIC 0x0a
#define QZ_LOGFONT_ITALIC_WIDTH 1
#define QZ_LOGFONT_UNDERLINE 0x0b
#define QZ_LOGFONT_UNDERLINE_WIDTH 1
#define QZ_LOGFONT_STRIKE_OUT 0x0c
#define QZ_LOGFONT_STRIKE_OUT_WIDTH 1
#define QZ_LOGFONT_CHAR_SET 0x0d
#define QZ_LOGFONT_CHAR_SET_WIDTH 1
#define QZ_LOGFONT_OUT_PRECISION 0x0e
#define QZ_LOGFONT_OUT_PRECISION_WIDTH 1
#define QZ_LOGFONT_CLIP_PRECISION 0x0f
#define QZ_LOGFONT_CLIP_PRECISION_WIDTH 1
#define QZ_LOGFONT_QUALITY 0x10
#define QZ_LOGFONT_QUALITY_WIDTH 1
#define QZ_LOGFONT_PITCH_AND_FAMILY 0x11
#define QZ_LOGFONT_PITCH_AND_FAMILY_WIDTH 1
#define QZ_LOGFONT_FACE_NAME 0x12
#define QZ_LOGFONT_FACE_NAME_WIDTH 32
typedef struct qz_logfont {
    uint8_t height[2]; /* i16 */
    uint8_t width[2]; /* i16 */
    uint8_t escapement[2]; /* i16 */
    uint8_t orientation[2]; /* i16 */
    uint8_t weight[2]; /* i16 */
    uint8_t italic[1]; /* u8 */
    uint8_t underline[1]; /* u8 */
    uint8_t strike_out[1]; /* u8 */
    uint8_t char_set[1]; /* u8 */
    uint8_t out_precision[1]; /* u8 */
    uint8_t clip_precision[1]; /* u8 */
    uint8_t quality[1]; /* u8 */
    uint8_t pitch_and_family[1]; /* u8 */
    uint8_t face_name[32]; /* text */
} qz_logfont;
QZ_LAYOUT_CHECK(logfont__bytes, sizeof(qz_logfont) == QZ_LOGFONT_BYTES);
QZ_LAYOUT_CHECK(logfont_height, offsetof(qz_logfont, height) == QZ_LOGFONT_HEIGHT);
QZ_LAYOUT_CHECK(logfont_width, offsetof(qz_logfont, width) == QZ_LOGFONT_WIDTH);
QZ_LAYOUT_CHECK(logfont_escapement, offsetof(qz_logfont, escapement) == QZ_LOGFONT_ESCAPEMENT);
QZ_LAYOUT_CHECK(logfont_orientation, offsetof(qz_logfont, orientation) == QZ_LOGFONT_ORIENTATION);
QZ_LAYOUT_CHECK(logfont_weight, offsetof(qz_logfont, weight) == QZ_LOGFONT_WEIGHT);
QZ_LAYOUT_CHECK(logfont_italic, offsetof(qz_logfont, italic) == QZ_LOGFONT_ITALIC);
QZ_LAYOUT_CHECK(logfont_underline, offsetof(qz_logfont, underline) == QZ_LOGFONT_UNDERLINE);
QZ_LAYOUT_CHECK(logfont_strike_out, offsetof(qz_logfont, strike_out) == QZ_LOGFONT_STRIKE_OUT);
QZ_LAYOUT_CHECK(logfont_char_set, offsetof(qz_logfont, char_set) == QZ_LOGFONT_CHAR_SET);
QZ_LAYOUT_CHECK(logfont_out_precision, offsetof(qz_logfont, out_precision) == QZ_LOGFONT_OUT_PRECISION);
QZ_LAYOUT_CHECK(logfont_clip_precision, offsetof(qz_logfont, clip_precision) == QZ_LOGFONT_CLIP_PRECISION);
QZ_LAYOUT_CHECK(logfont_quality, offsetof(qz_logfont, quality) == QZ_LOGFONT_QUALITY);
QZ_LAYOUT_CHECK(logfont_pitch_and_family, offsetof(qz_logfont, pitch_and_family) == QZ_LOGFONT_PITCH_AND_FAMILY);
QZ_LAYOUT_CHECK(logfont_face_name, offsetof(qz_logfont, face_name) == QZ_LOGFONT_FACE_NAME);

/* form_file_header: the first bytes of a form description file; the control records follow */
#define QZ_FORM_FILE_HEADER_BYTES 8
#define QZ_FORM_FILE_HEADER_SIGNATURE 0x00
#define QZ_FORM_FILE_HEADER_SIGNATURE_WIDTH 6
#define QZ_FORM_FILE_HEADER_RECORD_COUNT 0x06
#define QZ_FORM_FILE_HEADER_RECORD_COUNT_WIDTH 2
typedef struct qz_form_file_header {
    uint8_t signature[6]; /* text */
    uint8_t record_count[2]; /* u16 */
} qz_form_file_header;
QZ_LAYOUT_CHECK(form_file_header__bytes, sizeof(qz_form_file_header) == QZ_FORM_FILE_HEADER_BYTES);
QZ_LAYOUT_CHECK(form_file_header_signature, offsetof(qz_form_file_header, signature) == QZ_FORM_FILE_HEADER_SIGNATURE);
QZ_LAYOUT_CHECK(form_file_header_record_count, offsetof(qz_form_file_header, record_count) == QZ_FORM_FILE_HEADER_RECORD_COUNT);
/* --- end of the records --- */

/* --- The exports, in the order of the export table --- */
/* Generated by tools/reference.py from docs/reference/: each export's
 * arguments and what it does in a line; `man 3 NAME` has the whole page.
 * A program that has a function or macro named like an export defines
 * QZUTIL_NO_SHORT_NAMES before including this header and calls the same
 * functions as qzutil_NAME (declared below in any case). */
#ifndef QZUTIL_NO_SHORT_NAMES
/* frame and host interface */
/* Gives the library error code. */
QZUTIL_API int16_t QZECODE(void);
/* Stores a value as the library error code, so that a program can clear it
 * before a series of calls or pass on a code of its own. */
QZUTIL_API int16_t QZECODESET(int16_t code);
/* Gives the message of a library error code from the library's own message
 * table (a resource it locks for the lookup and unlocks again). */
QZUTIL_API qzutil_string QZTORVELERRORTEXT(int16_t code);
/* Gives the library's version as one number, the major version times 100
 * plus the minor version. */
QZUTIL_API int16_t QZUTILVERSION(void);
/* The library's exit procedure. */
QZUTIL_API int16_t WEP(int16_t exit_type);
/* Gives the window handle of a control, asking the host's run time for it. */
QZUTIL_API int16_t QZCTRLHWND(qzutil_control control);
/* Converts a horizontal distance from twips (1/1440 inch) to screen pixels
 * at the host's horizontal resolution (15 twips to a pixel on the reference
 * host). */
QZUTIL_API int16_t QZXTWIPSTOPIXELS(int32_t twips);
/* Converts a vertical distance from twips to screen pixels at the host's
 * vertical resolution (15 twips to a pixel on the reference host). */
QZUTIL_API int16_t QZYTWIPSTOPIXELS(int32_t twips);
/* Converts a horizontal distance from screen pixels to twips at the host's
 * horizontal resolution. */
QZUTIL_API int32_t QZXPIXELSTOTWIPS(int16_t pixels);
/* Converts a vertical distance from screen pixels to twips at the host's
 * vertical resolution. */
QZUTIL_API int32_t QZYPIXELSTOTWIPS(int16_t pixels);
/* huge string arrays */
/* Dimensions a huge string array. */
QZUTIL_API int16_t QZHUGESTRINGDIMBEST(qzutil_far params);
/* Empties every element of a dimensioned array and gives back all its text
 * space. */
QZUTIL_API int16_t QZHUGESTRINGERASEARRAY(qzutil_far params);
/* Releases an array. */
QZUTIL_API int16_t QZHUGESTRINGRELEASEARRAY(qzutil_far params);
/* Releases all twenty arrays at once. */
QZUTIL_API int16_t QZHUGESTRINGRELEASEALL(qzutil_far params);
/* Describes an array. */
QZUTIL_API int16_t QZHUGESTRINGINFO(qzutil_far params);
/* Inserts a text before an element. */
QZUTIL_API int16_t QZHUGESTRINGINSERT(qzutil_string text, qzutil_far params);
/* Replaces the text of an element. */
QZUTIL_API int16_t QZHUGESTRINGSTORE(qzutil_string text, qzutil_far params);
/* Deletes an element. */
QZUTIL_API int16_t QZHUGESTRINGDELETE(qzutil_far params);
/* Gives the text of an element. */
QZUTIL_API qzutil_string QZHUGESTRINGFETCH(qzutil_far params);
/* Looks through a range of elements, first to last, for one whose text
 * equals the key under the compare rule of the record. */
QZUTIL_API int16_t QZHUGESTRINGSEARCH(qzutil_string key, qzutil_far params);
/* Looks for the key by bisection in a range that is sorted under the
 * record's compare rule. */
QZUTIL_API int16_t QZHUGESTRINGBINSEARCH(qzutil_string key, qzutil_far params);
/* Inserts a text into a sorted range at its place. */
QZUTIL_API int16_t QZHUGESTRINGBININSERT(qzutil_string text, qzutil_far params);
/* Finds the key by bisection in a sorted range, as QZHUGESTRINGBINSEARCH
 * does, and deletes that element. */
QZUTIL_API int16_t QZHUGESTRINGBINDELETE(qzutil_string key, qzutil_far params);
/* Sorts a range of elements in place under the record's compare rule. */
QZUTIL_API int16_t QZHUGESTRINGSORT(qzutil_far params);
/* Torvel arrays */
/* Dimensions a Torvel array. */
QZUTIL_API int16_t QZTORVELARRAYDIM(qzutil_far pattern, qzutil_far params);
/* Describes a Torvel array. */
QZUTIL_API int16_t QZTORVELARRAYINFO(int16_t handle, qzutil_far params);
/* Releases a Torvel array and its block. */
QZUTIL_API int16_t QZTORVELARRAYRELEASE(int16_t handle);
/* Copies the caller's record into one element of the array. */
QZUTIL_API int16_t QZTORVELARRAYSTORE(int16_t handle, qzutil_far element, qzutil_far record);
/* Copies one element of the array into the caller's record. */
QZUTIL_API int16_t QZTORVELARRAYFETCH(int16_t handle, qzutil_far element, qzutil_far record);
/* Inserts a record at the first element of the window. */
QZUTIL_API int16_t QZTORVELARRAYINSERT(qzutil_far record, qzutil_far params);
/* Deletes elements at the first element of the window by moving the rest of
 * the window down. */
QZUTIL_API int16_t QZTORVELARRAYDELETE(qzutil_far record, qzutil_far params);
/* Looks through the window, first to last, for the first element whose key
 * equals the key of the caller's record. */
QZUTIL_API int32_t QZTORVELARRAYSEARCH(qzutil_far key, qzutil_far params);
/* Sorts the window's elements by the key at a fixed place in every record,
 * whole records moving. */
QZUTIL_API int16_t QZTORVELARRAYSORT(qzutil_far params);
/* buffered file input and output */
/* Opens an existing file for reading and records its handle (record type 1). */
QZUTIL_API int16_t QZOPENREAD(int16_t share, const char *path);
/* Creates a file, or empties an existing one, and opens it for writing. */
QZUTIL_API int16_t QZOPENWRITE(int16_t attribute, int16_t share, const char *path);
/* Opens a file for reading and writing, creating it when it is missing. */
QZUTIL_API int16_t QZOPENRANDOM(int16_t attribute, int16_t share, const char *path);
/* Closes a file opened through the library. */
QZUTIL_API int16_t QZCLOSEFILEM(int16_t handle);
/* Gives the size of an open file in bytes, leaving its position where it
 * was. */
QZUTIL_API int32_t QZOPENFILESIZE(int16_t handle);
/* Gives the size of a file found by name (or by a pattern. */
QZUTIL_API int32_t QZFILESIZE(const char *path);
/* Moves a file's position to a byte offset from its start. */
QZUTIL_API int16_t QZSETFILEPOINTER(int32_t position, int16_t handle);
/* Reads a block of any length from a file into the caller's memory, in
 * pieces of at most 65520 bytes, walking into the next selector of a huge
 * area. */
QZUTIL_API int16_t QZREADBUFFER(int16_t handle, qzutil_far params);
/* Writes a block of any length from the caller's memory to a file, in pieces
 * of at most 65520 bytes. */
QZUTIL_API int16_t QZWRITEBUFFER(int16_t handle, qzutil_far params);
/* Makes DOS write its buffers and the directory entry of every file in the
 * library's file handle table to the disk (DOS 3.30 and later). */
QZUTIL_API int16_t QZFLUSHBUFFER(int16_t handle);
/* Sets the record type QZGET and QZPUT use on a handle. */
QZUTIL_API int16_t QZSETRECORDTYPE(int16_t record_type, int16_t handle);
/* Reads record number n of a file into the caller's variable, by the record
 * type of the handle. */
QZUTIL_API int16_t QZGET(qzutil_far record, qzutil_far record_number, int16_t handle);
/* Writes the caller's variable as record number n of a file, by the record
 * type of the handle. */
QZUTIL_API int16_t QZPUT(qzutil_far record, qzutil_far record_number, int16_t handle);
/* Reads the next line of a text file through the handle's line buffer (one
 * is attached on the first read). */
QZUTIL_API qzutil_string QZREADFILESTRING(int16_t handle, qzutil_far status);
/* Writes a String to a file followed by CR LF. */
QZUTIL_API int16_t QZWRITEFILESTRING(int16_t handle, qzutil_string text);
/* Counts the lines of a text file. */
QZUTIL_API int32_t QZFILELINECOUNT(const char *path);
/* Writes a whole array to a file. */
QZUTIL_API int16_t QZWRITEARRAYFILEVB(qzutil_far params, qzutil_far array, const char *path);
/* Reads a whole array from a file written by QZWRITEARRAYFILEVB. */
QZUTIL_API int16_t QZREADARRAYFILEVB(qzutil_far params, qzutil_far array, const char *path);
/* Tells whether DOS file sharing (region locking) works, by locking the
 * first bytes of the running program's own file. */
QZUTIL_API int16_t QZSHAREINSTALLED(void);
/* the caller's arrays */
/* Sorts a range of the caller's array in place. */
QZUTIL_API int16_t QZSORTARRAYVB(qzutil_far first_element, qzutil_far params);
/* Looks through a range of the caller's array, first to last, for an element
 * whose bytes equal the value's, compared as bytes from a start position
 * over a compare length. */
QZUTIL_API int16_t QZARRAYSEARCHVB(qzutil_far value, qzutil_far first_element, qzutil_far params);
/* Looks for a text by bisection in a range of a sorted String array. */
QZUTIL_API int16_t QZSEARCHSORTEDARRAYVB(qzutil_far first_element, qzutil_string text, qzutil_far params);
/* Looks through a range of a String array, first to last, for an element
 * equal to the text, or beginning with it. */
QZUTIL_API int16_t QZSEARCHUNSORTEDARRAYVB(qzutil_far first_element, qzutil_string text, qzutil_far params);
/* Cuts a text into tokens at delimiter characters and assigns them to the
 * elements of a String array. */
QZUTIL_API int16_t QZPARSEVB(int16_t capacity, qzutil_far first_element, qzutil_string text, qzutil_string delimiters);
/* Takes a line of Basic program text apart. */
QZUTIL_API int16_t QZSTRIPVB(int16_t capacity, qzutil_string text, qzutil_far first_literal, qzutil_far literal_count, qzutil_far first_piece, qzutil_far first_code, qzutil_string delimiters);
/* Lists the directory entries that match a pattern into an array of the
 * caller's 32-byte records, one file information record in the first 24
 * bytes of each (the last 8 are left alone). */
QZUTIL_API int16_t QZREADDIRECTORYVB(const char *pattern, int16_t attributes, qzutil_far first_record, int16_t capacity);
/* Clears count elements of the given size from an element on, inside the
 * element's segment. */
QZUTIL_API int16_t QZZEROARRAYVB(qzutil_far first_element, int16_t count, int16_t element_size);
/* Reads the 16-bit word at a far address the caller names. */
QZUTIL_API int16_t QZPEEKWORDVB(qzutil_far address);
/* Writes a 16-bit word at a far address the caller names. */
QZUTIL_API void QZPOKEWORDVB(int16_t value, qzutil_far address);
/* searching within strings */
/* Finds the first place, at or after a start position, where a text occurs
 * in another, folding case. */
QZUTIL_API int16_t QZFWDINSTRNS(int16_t start, qzutil_string text, qzutil_string find);
/* Finds the first place, at or after a start position, where a text occurs
 * in another, comparing bytes exactly. */
QZUTIL_API int16_t QZFWDINSTRS(int16_t start, qzutil_string text, qzutil_string find);
/* Finds the last place where a text occurs in another, folding case, leaving
 * out the last start - 1 bytes of the text searched. */
QZUTIL_API int16_t QZBKWDINSTRNS(int16_t start, qzutil_string text, qzutil_string find);
/* Finds the first occurrence of a character code at or after a start
 * position. */
QZUTIL_API int16_t QZFWDINSTRCHAR(int16_t start, int16_t character, qzutil_string text);
/* Finds the last occurrence of a character code, leaving out the last start
 * - 1 bytes of the text. */
QZUTIL_API int16_t QZBKWDINSTRCHAR(int16_t start, int16_t character, qzutil_string text);
/* Finds the first byte of a text, at or after a start position, that is one
 * of a list of characters, and tells which of them it is. */
QZUTIL_API int16_t QZINSTRLIST(qzutil_far which, qzutil_string list, qzutil_string text);
/* string transforms */
/* Gives a text without its leading blanks (spaces, tabs and other white
 * space). */
QZUTIL_API qzutil_string QZLTRIMM(qzutil_string text);
/* Gives a text without its trailing blanks. */
QZUTIL_API qzutil_string QZRTRIMM(qzutil_string text);
/* Gives a text without its leading and trailing blanks. */
QZUTIL_API qzutil_string QZLRTRIMM(qzutil_string text);
/* Replaces every occurrence of a text in another, left to right. */
QZUTIL_API qzutil_string QZREPLACESTR(qzutil_far count, qzutil_string text, qzutil_string find, qzutil_string replacement);
/* Replaces every occurrence of one character code by another. */
QZUTIL_API qzutil_string QZREPLACECHAR(qzutil_string text, int16_t find, int16_t replacement);
/* Turns the letters a-z of a String variable into capitals, in place. */
QZUTIL_API void QZUPPERCASE(qzutil_string text);
/* Gives the code of a text's first character. */
QZUTIL_API int16_t QZASCIILEFT(qzutil_string text);
/* Gives the code of a text's last character. */
QZUTIL_API int16_t QZASCIIRIGHT(qzutil_string text);
/* Gives the code of the character at a position. */
QZUTIL_API int16_t QZASCIIMID(qzutil_string text, int16_t position);
/* Replaces each tab of a text by the spaces up to the next tab stop. */
QZUTIL_API qzutil_string QZEXPANDEDTAB(qzutil_string text, int16_t tab_width);
/* Takes the first token off a String variable. */
QZUTIL_API qzutil_string QZREMOVETOKEN(qzutil_string text, qzutil_string delimiters);
/* numeric conversions and addresses */
/* Gives the two bytes of an Integer as a String (low byte first). */
QZUTIL_API qzutil_string MKI(int16_t value);
/* Gives the four bytes of a Long as a String (low byte first). */
QZUTIL_API qzutil_string MKL(int32_t value);
/* Gives the four bytes of a Single as a String. */
QZUTIL_API qzutil_string MKS(qzutil_far value);
/* Reads an Integer from the first two bytes of a text. */
QZUTIL_API int16_t CVI(const char *text);
/* Reads a Long from the first four bytes of a text. */
QZUTIL_API int32_t CVL(const char *text);
/* Reads a Single from the first four bytes of a text into a result area. */
QZUTIL_API qzutil_area CVS(const char *text, qzutil_area area);
/* Gives the offset of a String's text in memory. */
QZUTIL_API int16_t SADD(qzutil_string text);
/* Gives the selector of a String's text in memory. */
QZUTIL_API int16_t SSEG(qzutil_string text);
/* Gives the offset of a variable's far address. */
QZUTIL_API int16_t VARPTR(qzutil_far variable);
/* Gives the selector of a variable's far address. */
QZUTIL_API int16_t VARSEG(qzutil_far variable);
/* Reads a decimal number from a text as a Long. */
QZUTIL_API int32_t QZVALLONG(qzutil_string text);
/* Reads an Integer variable as an unsigned number. */
QZUTIL_API int32_t QZCVUI(qzutil_far value);
/* Gives the low 16 bits of a Long. */
QZUTIL_API int16_t QZPARTLONGLOW(int32_t value);
/* Gives the selector of the next 64 KB of a huge block. */
QZUTIL_API int16_t QZSELECTORBUMP(int16_t selector);
/* file queries and operations */
/* Tells whether a file (not a directory) matches a path or pattern. */
QZUTIL_API int16_t QZFILEEXISTS(const char *path);
/* Tells whether a directory exists at a path. */
QZUTIL_API int16_t QZDIRECTORYEXISTS(const char *path);
/* Reads the DOS attributes of a file or directory into an Integer variable. */
QZUTIL_API int16_t QZGETFILEATTR(const char *path, qzutil_far attributes);
/* Sets the DOS attributes of a file from an Integer variable (read-only,
 * hidden, system and archive). */
QZUTIL_API int16_t QZSETFILEATTR(const char *path, qzutil_far attributes);
/* Spells out a set of DOS attributes as words separated by one blank, in bit
 * order. */
QZUTIL_API qzutil_string QZFILEATTRIBUTESFULL(int16_t attributes);
/* Fills a file_information record with the first directory entry that
 * matches a path or pattern, searched with the attributes the record's own
 * attributes field holds on entry (0 for plain files. */
QZUTIL_API int16_t QZFILEINFORMATION(qzutil_far record, const char *path);
/* Gives the date of the last write of the first directory entry that matches
 * a path or pattern, as MM-DD-YYYY. */
QZUTIL_API qzutil_string QZFILEDATE(const char *path);
/* Gives the time of the last write of the first directory entry that matches
 * a path or pattern, on the 12-hour clock (a blank in place of a leading
 * zero of the hour). */
QZUTIL_API qzutil_string QZFILETIME(const char *path);
/* Turns a packed DOS date, as a file_information record's date field holds
 * it, into the text MM-DD-YYYY. */
QZUTIL_API qzutil_string QZFILEINTTODATE(int16_t packed_date);
/* Turns a packed DOS time, as a file_information record's time field holds
 * it, into the text of QZFILETIME. */
QZUTIL_API qzutil_string QZFILEINTTOTIME(qzutil_far packed_time);
/* Deletes every file that matches a pattern, in the directory the pattern
 * names. */
QZUTIL_API int16_t QZKILLFILES(int16_t force, const char *pattern);
/* Renames a file or a directory, or moves a file to another directory of the
 * same drive. */
QZUTIL_API int16_t QZRENAMEFILE(const char *old_name, const char *new_name);
/* Copies a file's contents to another file, which gets the source's
 * attributes and its date and time of last write. */
QZUTIL_API int16_t QZCOPYFILE(const char *source, const char *destination);
/* Counts the directory entries that match a pattern and a set of search
 * attributes, as a DOS directory search finds them (read-only and archive
 * files always. */
QZUTIL_API int16_t QZMATCHINGFILES(const char *pattern, int16_t attributes);
/* Looks for a file in each directory of a list separated by semicolons, in
 * order, and gives the first full path found. */
QZUTIL_API qzutil_string QZPATHSEARCH(qzutil_far attributes, qzutil_string list, qzutil_string name);
/* Expands a file compressed with the LZ expansion library's format into a
 * new file (a file not compressed is copied). */
QZUTIL_API int32_t QZLZEXPAND(const char *source, const char *destination, int16_t style);
/* dates */
/* Gives the number of days from one date to another, both as texts month
 * first (such as "01-31-1994"), counted on the Gregorian calendar, leap
 * years included. */
QZUTIL_API int32_t QZDATEDIFF(qzutil_string date1, qzutil_string date2);
/* common dialogs */
/* Loads the common dialog library ("commdlg.dll") and finds its nine
 * entries, so that a later dialog need not. */
QZUTIL_API int16_t QZLOADCOMMDLG(void);
/* Makes a font from a logfont record (CreateFontIndirect) and sends it to a
 * window with WM_SETFONT. */
QZUTIL_API int16_t QZSETFONT(int16_t window, int16_t redraw, qzutil_far font);
/* Shows the font dialog over a logfont record and a font_dialog_info record. */
QZUTIL_API int16_t QZCHOOSEFONT(qzutil_far font, qzutil_far info);
/* Shows the print dialog (or, with PD_PRINTSETUP, the print setup dialog)
 * over a print_dialog_info record, and copies what the dialog chose back
 * into it. */
QZUTIL_API int16_t QZPRINTDLG(qzutil_far info);
/* Shows the print dialog and makes the printer confirmed the system's
 * default. */
QZUTIL_API int16_t QZPRINTDLGDEF(qzutil_far info);
/* Shows the file open dialog and gives the DOS path chosen. */
QZUTIL_API qzutil_string QZGETOPENFILENAME(qzutil_far info, qzutil_far filters);
/* Shows the file save dialog and gives the DOS path chosen. */
QZUTIL_API qzutil_string QZGETSAVEFILENAME(qzutil_far info, qzutil_far filters);
/* Shows the colour dialog, starting on a colour, and gives the colour
 * chosen. */
QZUTIL_API int32_t QZCHOOSECOLOR(int16_t owner, int32_t color, qzutil_far custom_colors, int32_t flags);
/* environment queries */
/* Sets one bit of an Integer variable, leaving the others as they were, and
 * gives that bit's mask. */
QZUTIL_API int16_t QZSETBIT(int16_t bit_number, qzutil_far target);
/* Tells whether one bit of an Integer variable is set. */
QZUTIL_API int16_t QZBITSTATE(int16_t bit_number, qzutil_far target);
/* Gives the Windows version the machine reports. */
QZUTIL_API int16_t QZWINVERSION(qzutil_far major, qzutil_far minor);
/* Gives the full file name of the program module that owns a window (the
 * module of the window's instance), such as C:\\VBAPP\\PROGRAM.EXE. */
QZUTIL_API qzutil_string QZEXENAME(int16_t window);
/* Gives the directory of the program module that owns a window. */
QZUTIL_API qzutil_string QZEXEPATH(int16_t window);
/* Gives the DOS path of the machine's Windows directory, where profile files
 * named without a path are looked for. */
QZUTIL_API qzutil_string QZWINDIR(void);
/* Gives the DOS path of the machine's Windows system directory (the SYSTEM
 * directory inside the Windows directory). */
QZUTIL_API qzutil_string QZSYSTEMDIR(void);
/* Reads a key's value from a profile (.INI) file, read through DOS at each
 * call. */
QZUTIL_API qzutil_string QZGETPRIVATEPROFILESTRING(const char *file_name, const char *section, const char *key, const char *default_text);
/* Reads a key's value from WIN.INI in the Windows directory, by the rules of
 * QZGETPRIVATEPROFILESTRING. */
QZUTIL_API qzutil_string QZGETPROFILESTRING(const char *section, const char *key, const char *default_text);
/* Lists the keys of a profile file's section into the elements of a String
 * array, in file order, at most as many as asked. */
QZUTIL_API int16_t QZGETALLPRIVATEPROFILEKEYS(const char *file_name, const char *section, qzutil_far first_element, int16_t maximum);
/* Empties a list box. */
QZUTIL_API int16_t QZLBOXCLEAR(int16_t window);
/* Empties a combo box's list. */
QZUTIL_API int16_t QZCBOXCLEAR(int16_t window);
/* Turns the keyboard's Insert toggle off. */
QZUTIL_API int16_t QZINSERTOFF(void);
/* Starts the precision timer. */
QZUTIL_API int32_t QZPRECISIONTIMERSTART(void);
/* Reads the precision timer. */
QZUTIL_API int32_t QZPRECISIONTIMEREND(void);
/* form description file */
/* Writes the form description file of a form. */
QZUTIL_API int16_t QZPROPC(const char *file_name, int16_t form, const char *library_name);
#endif /* QZUTIL_NO_SHORT_NAMES */

/* The exports under their prefixed names. */
QZUTIL_API int16_t qzutil_QZECODE(void);
QZUTIL_API int16_t qzutil_QZECODESET(int16_t code);
QZUTIL_API qzutil_string qzutil_QZTORVELERRORTEXT(int16_t code);
QZUTIL_API int16_t qzutil_QZUTILVERSION(void);
QZUTIL_API int16_t qzutil_WEP(int16_t exit_type);
QZUTIL_API int16_t qzutil_QZCTRLHWND(qzutil_control control);
QZUTIL_API int16_t qzutil_QZXTWIPSTOPIXELS(int32_t twips);
QZUTIL_API int16_t qzutil_QZYTWIPSTOPIXELS(int32_t twips);
QZUTIL_API int32_t qzutil_QZXPIXELSTOTWIPS(int16_t pixels);
QZUTIL_API int32_t qzutil_QZYPIXELSTOTWIPS(int16_t pixels);
QZUTIL_API int16_t qzutil_QZHUGESTRINGDIMBEST(qzutil_far params);
QZUTIL_API int16_t qzutil_QZHUGESTRINGERASEARRAY(qzutil_far params);
QZUTIL_API int16_t qzutil_QZHUGESTRINGRELEASEARRAY(qzutil_far params);
QZUTIL_API int16_t qzutil_QZHUGESTRINGRELEASEALL(qzutil_far params);
QZUTIL_API int16_t qzutil_QZHUGESTRINGINFO(qzutil_far params);
QZUTIL_API int16_t qzutil_QZHUGESTRINGINSERT(qzutil_string text, qzutil_far params);
QZUTIL_API int16_t qzutil_QZHUGESTRINGSTORE(qzutil_string text, qzutil_far params);
QZUTIL_API int16_t qzutil_QZHUGESTRINGDELETE(qzutil_far params);
QZUTIL_API qzutil_string qzutil_QZHUGESTRINGFETCH(qzutil_far params);
QZUTIL_API int16_t qzutil_QZHUGESTRINGSEARCH(qzutil_string key, qzutil_far params);
QZUTIL_API int16_t qzutil_QZHUGESTRINGBINSEARCH(qzutil_string key, qzutil_far params);
QZUTIL_API int16_t qzutil_QZHUGESTRINGBININSERT(qzutil_string text, qzutil_far params);
QZUTIL_API int16_t qzutil_QZHUGESTRINGBINDELETE(qzutil_string key, qzutil_far params);
QZUTIL_API int16_t qzutil_QZHUGESTRINGSORT(qzutil_far params);
QZUTIL_API int16_t qzutil_QZTORVELARRAYDIM(qzutil_far pattern, qzutil_far params);
QZUTIL_API int16_t qzutil_QZTORVELARRAYINFO(int16_t handle, qzutil_far params);
QZUTIL_API int16_t qzutil_QZTORVELARRAYRELEASE(int16_t handle);
QZUTIL_API int16_t qzutil_QZTORVELARRAYSTORE(int16_t handle, qzutil_far element, qzutil_far record);
QZUTIL_API int16_t qzutil_QZTORVELARRAYFETCH(int16_t handle, qzutil_far element, qzutil_far record);
QZUTIL_API int16_t qzutil_QZTORVELARRAYINSERT(qzutil_far record, qzutil_far params);
QZUTIL_API int16_t qzutil_QZTORVELARRAYDELETE(qzutil_far record, qzutil_far params);
QZUTIL_API int32_t qzutil_QZTORVELARRAYSEARCH(qzutil_far key, qzutil_far params);
QZUTIL_API int16_t qzutil_QZTORVELARRAYSORT(qzutil_far params);
QZUTIL_API int16_t qzutil_QZOPENREAD(int16_t share, const char *path);
QZUTIL_API int16_t qzutil_QZOPENWRITE(int16_t attribute, int16_t share, const char *path);
QZUTIL_API int16_t qzutil_QZOPENRANDOM(int16_t attribute, int16_t share, const char *path);
QZUTIL_API int16_t qzutil_QZCLOSEFILEM(int16_t handle);
QZUTIL_API int32_t qzutil_QZOPENFILESIZE(int16_t handle);
QZUTIL_API int32_t qzutil_QZFILESIZE(const char *path);
QZUTIL_API int16_t qzutil_QZSETFILEPOINTER(int32_t position, int16_t handle);
QZUTIL_API int16_t qzutil_QZREADBUFFER(int16_t handle, qzutil_far params);
QZUTIL_API int16_t qzutil_QZWRITEBUFFER(int16_t handle, qzutil_far params);
QZUTIL_API int16_t qzutil_QZFLUSHBUFFER(int16_t handle);
QZUTIL_API int16_t qzutil_QZSETRECORDTYPE(int16_t record_type, int16_t handle);
QZUTIL_API int16_t qzutil_QZGET(qzutil_far record, qzutil_far record_number, int16_t handle);
QZUTIL_API int16_t qzutil_QZPUT(qzutil_far record, qzutil_far record_number, int16_t handle);
QZUTIL_API qzutil_string qzutil_QZREADFILESTRING(int16_t handle, qzutil_far status);
QZUTIL_API int16_t qzutil_QZWRITEFILESTRING(int16_t handle, qzutil_string text);
QZUTIL_API int32_t qzutil_QZFILELINECOUNT(const char *path);
QZUTIL_API int16_t qzutil_QZWRITEARRAYFILEVB(qzutil_far params, qzutil_far array, const char *path);
QZUTIL_API int16_t qzutil_QZREADARRAYFILEVB(qzutil_far params, qzutil_far array, const char *path);
QZUTIL_API int16_t qzutil_QZSHAREINSTALLED(void);
QZUTIL_API int16_t qzutil_QZSORTARRAYVB(qzutil_far first_element, qzutil_far params);
QZUTIL_API int16_t qzutil_QZARRAYSEARCHVB(qzutil_far value, qzutil_far first_element, qzutil_far params);
QZUTIL_API int16_t qzutil_QZSEARCHSORTEDARRAYVB(qzutil_far first_element, qzutil_string text, qzutil_far params);
QZUTIL_API int16_t qzutil_QZSEARCHUNSORTEDARRAYVB(qzutil_far first_element, qzutil_string text, qzutil_far params);
QZUTIL_API int16_t qzutil_QZPARSEVB(int16_t capacity, qzutil_far first_element, qzutil_string text, qzutil_string delimiters);
QZUTIL_API int16_t qzutil_QZSTRIPVB(int16_t capacity, qzutil_string text, qzutil_far first_literal, qzutil_far literal_count, qzutil_far first_piece, qzutil_far first_code, qzutil_string delimiters);
QZUTIL_API int16_t qzutil_QZREADDIRECTORYVB(const char *pattern, int16_t attributes, qzutil_far first_record, int16_t capacity);
QZUTIL_API int16_t qzutil_QZZEROARRAYVB(qzutil_far first_element, int16_t count, int16_t element_size);
QZUTIL_API int16_t qzutil_QZPEEKWORDVB(qzutil_far address);
QZUTIL_API void qzutil_QZPOKEWORDVB(int16_t value, qzutil_far address);
QZUTIL_API int16_t qzutil_QZFWDINSTRNS(int16_t start, qzutil_string text, qzutil_string find);
QZUTIL_API int16_t qzutil_QZFWDINSTRS(int16_t start, qzutil_string text, qzutil_string find);
QZUTIL_API int16_t qzutil_QZBKWDINSTRNS(int16_t start, qzutil_string text, qzutil_string find);
QZUTIL_API int16_t qzutil_QZFWDINSTRCHAR(int16_t start, int16_t character, qzutil_string text);
QZUTIL_API int16_t qzutil_QZBKWDINSTRCHAR(int16_t start, int16_t character, qzutil_string text);
QZUTIL_API int16_t qzutil_QZINSTRLIST(qzutil_far which, qzutil_string list, qzutil_string text);
QZUTIL_API qzutil_string qzutil_QZLTRIMM(qzutil_string text);
QZUTIL_API qzutil_string qzutil_QZRTRIMM(qzutil_string text);
QZUTIL_API qzutil_string qzutil_QZLRTRIMM(qzutil_string text);
QZUTIL_API qzutil_string qzutil_QZREPLACESTR(qzutil_far count, qzutil_string text, qzutil_string find, qzutil_string replacement);
QZUTIL_API qzutil_string qzutil_QZREPLACECHAR(qzutil_string text, int16_t find, int16_t replacement);
QZUTIL_API void qzutil_QZUPPERCASE(qzutil_string text);
QZUTIL_API int16_t qzutil_QZASCIILEFT(qzutil_string text);
QZUTIL_API int16_t qzutil_QZASCIIRIGHT(qzutil_string text);
QZUTIL_API int16_t qzutil_QZASCIIMID(qzutil_string text, int16_t position);
QZUTIL_API qzutil_string qzutil_QZEXPANDEDTAB(qzutil_string text, int16_t tab_width);
QZUTIL_API qzutil_string qzutil_QZREMOVETOKEN(qzutil_string text, qzutil_string delimiters);
QZUTIL_API qzutil_string qzutil_MKI(int16_t value);
QZUTIL_API qzutil_string qzutil_MKL(int32_t value);
QZUTIL_API qzutil_string qzutil_MKS(qzutil_far value);
QZUTIL_API int16_t qzutil_CVI(const char *text);
QZUTIL_API int32_t qzutil_CVL(const char *text);
QZUTIL_API qzutil_area qzutil_CVS(const char *text, qzutil_area area);
QZUTIL_API int16_t qzutil_SADD(qzutil_string text);
QZUTIL_API int16_t qzutil_SSEG(qzutil_string text);
QZUTIL_API int16_t qzutil_VARPTR(qzutil_far variable);
QZUTIL_API int16_t qzutil_VARSEG(qzutil_far variable);
QZUTIL_API int32_t qzutil_QZVALLONG(qzutil_string text);
QZUTIL_API int32_t qzutil_QZCVUI(qzutil_far value);
QZUTIL_API int16_t qzutil_QZPARTLONGLOW(int32_t value);
QZUTIL_API int16_t qzutil_QZSELECTORBUMP(int16_t selector);
QZUTIL_API int16_t qzutil_QZFILEEXISTS(const char *path);
QZUTIL_API int16_t qzutil_QZDIRECTORYEXISTS(const char *path);
QZUTIL_API int16_t qzutil_QZGETFILEATTR(const char *path, qzutil_far attributes);
QZUTIL_API int16_t qzutil_QZSETFILEATTR(const char *path, qzutil_far attributes);
QZUTIL_API qzutil_string qzutil_QZFILEATTRIBUTESFULL(int16_t attributes);
QZUTIL_API int16_t qzutil_QZFILEINFORMATION(qzutil_far record, const char *path);
QZUTIL_API qzutil_string qzutil_QZFILEDATE(const char *path);
QZUTIL_API qzutil_string qzutil_QZFILETIME(const char *path);
QZUTIL_API qzutil_string qzutil_QZFILEINTTODATE(int16_t packed_date);
QZUTIL_API qzutil_string qzutil_QZFILEINTTOTIME(qzutil_far packed_time);
QZUTIL_API int16_t qzutil_QZKILLFILES(int16_t force, const char *pattern);
QZUTIL_API int16_t qzutil_QZRENAMEFILE(const char *old_name, const char *new_name);
QZUTIL_API int16_t qzutil_QZCOPYFILE(const char *source, const char *destination);
QZUTIL_API int16_t qzutil_QZMATCHINGFILES(const char *pattern, int16_t attributes);
QZUTIL_API qzutil_string qzutil_QZPATHSEARCH(qzutil_far attributes, qzutil_string list, qzutil_string name);
QZUTIL_API int32_t qzutil_QZLZEXPAND(const char *source, const char *destination, int16_t style);
QZUTIL_API int32_t qzutil_QZDATEDIFF(qzutil_string date1, qzutil_string date2);
QZUTIL_API int16_t qzutil_QZLOADCOMMDLG(void);
QZUTIL_API int16_t qzutil_QZSETFONT(int16_t window, int16_t redraw, qzutil_far font);
QZUTIL_API int16_t qzutil_QZCHOOSEFONT(qzutil_far font, qzutil_far info);
QZUTIL_API int16_t qzutil_QZPRINTDLG(qzutil_far info);
QZUTIL_API int16_t qzutil_QZPRINTDLGDEF(qzutil_far info);
QZUTIL_API qzutil_string qzutil_QZGETOPENFILENAME(qzutil_far info, qzutil_far filters);
QZUTIL_API qzutil_string qzutil_QZGETSAVEFILENAME(qzutil_far info, qzutil_far filters);
QZUTIL_API int32_t qzutil_QZCHOOSECOLOR(int16_t owner, int32_t color, qzutil_far custom_colors, int32_t flags);
QZUTIL_API int16_t qzutil_QZSETBIT(int16_t bit_number, qzutil_far target);
QZUTIL_API int16_t qzutil_QZBITSTATE(int16_t bit_number, qzutil_far target);
QZUTIL_API int16_t qzutil_QZWINVERSION(qzutil_far major, qzutil_far minor);
QZUTIL_API qzutil_string qzutil_QZEXENAME(int16_t window);
QZUTIL_API qzutil_string qzutil_QZEXEPATH(int16_t window);
QZUTIL_API qzutil_string qzutil_QZWINDIR(void);
QZUTIL_API qzutil_string qzutil_QZSYSTEMDIR(void);
QZUTIL_API qzutil_string qzutil_QZGETPRIVATEPROFILESTRING(const char *file_name, const char *section, const char *key, const char *default_text);
QZUTIL_API qzutil_string qzutil_QZGETPROFILESTRING(const char *section, const char *key, const char *default_text);
QZUTIL_API int16_t qzutil_QZGETALLPRIVATEPROFILEKEYS(const char *file_name, const char *section, qzutil_far first_element, int16_t maximum);
QZUTIL_API int16_t qzutil_QZLBOXCLEAR(int16_t window);
QZUTIL_API int16_t qzutil_QZCBOXCLEAR(int16_t window);
QZUTIL_API int16_t qzutil_QZINSERTOFF(void);
QZUTIL_API int32_t qzutil_QZPRECISIONTIMERSTART(void);
QZUTIL_API int32_t qzutil_QZPRECISIONTIMEREND(void);
QZUTIL_API int16_t qzutil_QZPROPC(const char *file_name, int16_t form, const char *library_name);

#ifdef __cplusplus
}
#endif

#endif /* QZUTIL_QZUTIL_H */
