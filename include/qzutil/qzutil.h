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

#ifdef __cplusplus
extern "C" {
#endif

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

/* --- Configuration, before the instance starts (QZUTIL_E_STARTED after) --- */
/* Starts the configuration afresh: from the environment's settings when
 * `from_environment` is not 0, otherwise from the built-in defaults with no
 * drive at all (nothing read from the environment), so that only the
 * drives mapped afterwards exist. */
QZUTIL_API int qzutil_config_reset(int from_environment);
/* Maps drive `letter` (A to Z) to a host directory, read-only when
 * `read_only` is not 0; a NULL or empty directory unmaps it. The directory
 * ends at its NUL: a binding refuses a path holding one. */
QZUTIL_API int qzutil_config_drive(char letter, const char *host_directory, int read_only);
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

/* --- The export table, for bindings that declare the exports at run time --- */
/* The number of exports, and the signature of one: its name, its result
 * kind and its argument kinds, separated by blanks, such as
 * "QZECODESET I16 I16" (NULL for an index out of range). Argument kinds:
 * I16 I32 BSTR HSTR CTL REF FARV AREA (as listed above); results: I16 I32
 * STR VOID SGL. */
QZUTIL_API int32_t qzutil_export_count(void);
QZUTIL_API const char *qzutil_export_signature(int32_t index);

/* --- The exports, in the order of the export table --- */
/* Generated by tools/reference.py from docs/reference/: each export's
 * arguments and what it does in a line; `man 3 NAME` has the whole page. */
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
/* Reads the DOS attributes of a file into an Integer. */
QZUTIL_API int16_t QZGETFILEATTR(const char *path, qzutil_far attributes);
/* Sets the DOS attributes of a file from an Integer. */
QZUTIL_API int16_t QZSETFILEATTR(const char *path, qzutil_far attributes);
/* Spells out a set of DOS attributes as a text. */
QZUTIL_API qzutil_string QZFILEATTRIBUTESFULL(int16_t attributes);
/* Fills a file information record for the first entry that matches a path. */
QZUTIL_API int16_t QZFILEINFORMATION(qzutil_far record, const char *path);
/* Gives the date of a file's directory entry as a text. */
QZUTIL_API qzutil_string QZFILEDATE(const char *path);
/* Gives the time of a file's directory entry as a text. */
QZUTIL_API qzutil_string QZFILETIME(const char *path);
/* Turns a packed DOS date (day in bits 0-4, month 5-8, years since 1980 from
 * bit 9) into a text. */
QZUTIL_API qzutil_string QZFILEINTTODATE(int16_t packed_date);
/* Turns a packed DOS time (two-second units in bits 0-4, minutes 5-10, hours
 * from bit 11) into a text. */
QZUTIL_API qzutil_string QZFILEINTTOTIME(qzutil_far packed_time);
/* Deletes the files that match a pattern. */
QZUTIL_API int16_t QZKILLFILES(int16_t force, const char *pattern);
/* Renames (or moves, on one drive) a file. */
QZUTIL_API int16_t QZRENAMEFILE(const char *old_name, const char *new_name);
/* Copies a file. */
QZUTIL_API int16_t QZCOPYFILE(const char *source, const char *destination);
/* Counts the directory entries that match a pattern and attributes. */
QZUTIL_API int16_t QZMATCHINGFILES(const char *pattern, int16_t attributes);
/* Looks for a file in each directory of a list separated by semicolons and
 * gives the first full path found. */
QZUTIL_API qzutil_string QZPATHSEARCH(qzutil_far attributes, qzutil_string list, qzutil_string name);
/* Expands a file compressed with the LZ expansion library's format into a
 * new file (a file not compressed is copied). */
QZUTIL_API int32_t QZLZEXPAND(const char *source, const char *destination, int16_t style);
/* dates */
/* Gives the number of days from one date to another. */
QZUTIL_API int32_t QZDATEDIFF(qzutil_string date1, qzutil_string date2);
/* common dialogs */
/* Loads the common dialog library, so that a later dialog need not. */
QZUTIL_API int16_t QZLOADCOMMDLG(void);
/* Makes a font from a font record and sends it to a window. */
QZUTIL_API int16_t QZSETFONT(int16_t window, int16_t redraw, qzutil_far font);
/* Shows the font dialog over a font record. */
QZUTIL_API int16_t QZCHOOSEFONT(qzutil_far font, qzutil_far info);
/* Shows the print dialog. */
QZUTIL_API int16_t QZPRINTDLG(qzutil_far info);
/* Shows the print dialog and makes the printer chosen the default one. */
QZUTIL_API int16_t QZPRINTDLGDEF(qzutil_far info);
/* Shows the file open dialog and gives the DOS path chosen. */
QZUTIL_API qzutil_string QZGETOPENFILENAME(qzutil_far info, qzutil_far filters);
/* Shows the file save dialog and gives the DOS path chosen. */
QZUTIL_API qzutil_string QZGETSAVEFILENAME(qzutil_far info, qzutil_far filters);
/* Shows the colour dialog and gives the colour chosen. */
QZUTIL_API int32_t QZCHOOSECOLOR(int16_t owner, int32_t color, qzutil_far custom_colors, int32_t flags);
/* environment queries */
/* Sets one bit of an Integer variable. */
QZUTIL_API int16_t QZSETBIT(int16_t bit_number, qzutil_far target);
/* Tells whether one bit of an Integer variable is set. */
QZUTIL_API int16_t QZBITSTATE(int16_t bit_number, qzutil_far target);
/* Gives the Windows version. */
QZUTIL_API int16_t QZWINVERSION(qzutil_far major, qzutil_far minor);
/* Gives the module file name of the program that owns a window. */
QZUTIL_API qzutil_string QZEXENAME(int16_t window);
/* Gives the directory of the program that owns a window. */
QZUTIL_API qzutil_string QZEXEPATH(int16_t window);
/* Gives the path of the Windows directory. */
QZUTIL_API qzutil_string QZWINDIR(void);
/* Gives the Windows system directory. */
QZUTIL_API qzutil_string QZSYSTEMDIR(void);
/* Reads a key's value from a profile (.INI) file. */
QZUTIL_API qzutil_string QZGETPRIVATEPROFILESTRING(const char *file_name, const char *section, const char *key, const char *default_text);
/* Reads a key's value from WIN.INI. */
QZUTIL_API qzutil_string QZGETPROFILESTRING(const char *section, const char *key, const char *default_text);
/* Lists the keys of a profile file's section into a String array. */
QZUTIL_API int16_t QZGETALLPRIVATEPROFILEKEYS(const char *file_name, const char *section, qzutil_far first_element, int16_t maximum);
/* Empties a list box by sending it its reset message. */
QZUTIL_API int16_t QZLBOXCLEAR(int16_t window);
/* Empties a combo box by sending it its reset message. */
QZUTIL_API int16_t QZCBOXCLEAR(int16_t window);
/* Turns the keyboard's insert state off in the keyboard state table. */
QZUTIL_API int16_t QZINSERTOFF(void);
/* Starts the precision timer from zero. */
QZUTIL_API int32_t QZPRECISIONTIMERSTART(void);
/* Reads the precision timer. */
QZUTIL_API int32_t QZPRECISIONTIMEREND(void);
/* form description file */
/* Writes the form description file of a form. */
QZUTIL_API int16_t QZPROPC(const char *file_name, int16_t form, const char *library_name);

#ifdef __cplusplus
}
#endif

#endif /* QZUTIL_QZUTIL_H */
