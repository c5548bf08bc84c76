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
/* frame and host interface */
QZUTIL_API int16_t QZECODE(void);
QZUTIL_API int16_t QZECODESET(int16_t);
QZUTIL_API qzutil_string QZTORVELERRORTEXT(int16_t);
QZUTIL_API int16_t QZUTILVERSION(void);
QZUTIL_API int16_t WEP(int16_t);
QZUTIL_API int16_t QZCTRLHWND(qzutil_control);
QZUTIL_API int16_t QZXTWIPSTOPIXELS(int32_t);
QZUTIL_API int16_t QZYTWIPSTOPIXELS(int32_t);
QZUTIL_API int32_t QZXPIXELSTOTWIPS(int16_t);
QZUTIL_API int32_t QZYPIXELSTOTWIPS(int16_t);
/* huge string arrays */
QZUTIL_API int16_t QZHUGESTRINGDIMBEST(qzutil_far);
QZUTIL_API int16_t QZHUGESTRINGERASEARRAY(qzutil_far);
QZUTIL_API int16_t QZHUGESTRINGRELEASEARRAY(qzutil_far);
QZUTIL_API int16_t QZHUGESTRINGRELEASEALL(qzutil_far);
QZUTIL_API int16_t QZHUGESTRINGINFO(qzutil_far);
QZUTIL_API int16_t QZHUGESTRINGINSERT(qzutil_string, qzutil_far);
QZUTIL_API int16_t QZHUGESTRINGSTORE(qzutil_string, qzutil_far);
QZUTIL_API int16_t QZHUGESTRINGDELETE(qzutil_far);
QZUTIL_API qzutil_string QZHUGESTRINGFETCH(qzutil_far);
QZUTIL_API int16_t QZHUGESTRINGSEARCH(qzutil_string, qzutil_far);
QZUTIL_API int16_t QZHUGESTRINGBINSEARCH(qzutil_string, qzutil_far);
QZUTIL_API int16_t QZHUGESTRINGBININSERT(qzutil_string, qzutil_far);
QZUTIL_API int16_t QZHUGESTRINGBINDELETE(qzutil_string, qzutil_far);
QZUTIL_API int16_t QZHUGESTRINGSORT(qzutil_far);
/* Torvel arrays */
QZUTIL_API int16_t QZTORVELARRAYDIM(qzutil_far, qzutil_far);
QZUTIL_API int16_t QZTORVELARRAYINFO(int16_t, qzutil_far);
QZUTIL_API int16_t QZTORVELARRAYRELEASE(int16_t);
QZUTIL_API int16_t QZTORVELARRAYSTORE(int16_t, qzutil_far, qzutil_far);
QZUTIL_API int16_t QZTORVELARRAYFETCH(int16_t, qzutil_far, qzutil_far);
QZUTIL_API int16_t QZTORVELARRAYINSERT(qzutil_far, qzutil_far);
QZUTIL_API int16_t QZTORVELARRAYDELETE(qzutil_far, qzutil_far);
QZUTIL_API int32_t QZTORVELARRAYSEARCH(qzutil_far, qzutil_far);
QZUTIL_API int16_t QZTORVELARRAYSORT(qzutil_far);
/* buffered file input and output */
QZUTIL_API int16_t QZOPENREAD(int16_t, const char *);
QZUTIL_API int16_t QZOPENWRITE(int16_t, int16_t, const char *);
QZUTIL_API int16_t QZOPENRANDOM(int16_t, int16_t, const char *);
QZUTIL_API int16_t QZCLOSEFILEM(int16_t);
QZUTIL_API int32_t QZOPENFILESIZE(int16_t);
QZUTIL_API int32_t QZFILESIZE(const char *);
QZUTIL_API int16_t QZSETFILEPOINTER(int32_t, int16_t);
QZUTIL_API int16_t QZREADBUFFER(int16_t, qzutil_far);
QZUTIL_API int16_t QZWRITEBUFFER(int16_t, qzutil_far);
QZUTIL_API int16_t QZFLUSHBUFFER(int16_t);
QZUTIL_API int16_t QZSETRECORDTYPE(int16_t, int16_t);
QZUTIL_API int16_t QZGET(qzutil_far, qzutil_far, int16_t);
QZUTIL_API int16_t QZPUT(qzutil_far, qzutil_far, int16_t);
QZUTIL_API qzutil_string QZREADFILESTRING(int16_t, qzutil_far);
QZUTIL_API int16_t QZWRITEFILESTRING(int16_t, qzutil_string);
QZUTIL_API int32_t QZFILELINECOUNT(const char *);
QZUTIL_API int16_t QZWRITEARRAYFILEVB(qzutil_far, qzutil_far, const char *);
QZUTIL_API int16_t QZREADARRAYFILEVB(qzutil_far, qzutil_far, const char *);
QZUTIL_API int16_t QZSHAREINSTALLED(void);
/* the caller's arrays */
QZUTIL_API int16_t QZSORTARRAYVB(qzutil_far, qzutil_far);
QZUTIL_API int16_t QZARRAYSEARCHVB(qzutil_far, qzutil_far, qzutil_far);
QZUTIL_API int16_t QZSEARCHSORTEDARRAYVB(qzutil_far, qzutil_string, qzutil_far);
QZUTIL_API int16_t QZSEARCHUNSORTEDARRAYVB(qzutil_far, qzutil_string, qzutil_far);
QZUTIL_API int16_t QZPARSEVB(int16_t, qzutil_far, qzutil_string, qzutil_string);
QZUTIL_API int16_t QZSTRIPVB(int16_t, qzutil_string, qzutil_far, qzutil_far, qzutil_far, qzutil_far, qzutil_string);
QZUTIL_API int16_t QZREADDIRECTORYVB(const char *, int16_t, qzutil_far, int16_t);
QZUTIL_API int16_t QZZEROARRAYVB(qzutil_far, int16_t, int16_t);
QZUTIL_API int16_t QZPEEKWORDVB(qzutil_far);
QZUTIL_API void QZPOKEWORDVB(int16_t, qzutil_far);
/* searching within strings */
QZUTIL_API int16_t QZFWDINSTRNS(int16_t, qzutil_string, qzutil_string);
QZUTIL_API int16_t QZFWDINSTRS(int16_t, qzutil_string, qzutil_string);
QZUTIL_API int16_t QZBKWDINSTRNS(int16_t, qzutil_string, qzutil_string);
QZUTIL_API int16_t QZFWDINSTRCHAR(int16_t, int16_t, qzutil_string);
QZUTIL_API int16_t QZBKWDINSTRCHAR(int16_t, int16_t, qzutil_string);
QZUTIL_API int16_t QZINSTRLIST(qzutil_far, qzutil_string, qzutil_string);
/* string transforms */
QZUTIL_API qzutil_string QZLTRIMM(qzutil_string);
QZUTIL_API qzutil_string QZRTRIMM(qzutil_string);
QZUTIL_API qzutil_string QZLRTRIMM(qzutil_string);
QZUTIL_API qzutil_string QZREPLACESTR(qzutil_far, qzutil_string, qzutil_string, qzutil_string);
QZUTIL_API qzutil_string QZREPLACECHAR(qzutil_string, int16_t, int16_t);
QZUTIL_API void QZUPPERCASE(qzutil_string);
QZUTIL_API int16_t QZASCIILEFT(qzutil_string);
QZUTIL_API int16_t QZASCIIRIGHT(qzutil_string);
QZUTIL_API int16_t QZASCIIMID(qzutil_string, int16_t);
QZUTIL_API qzutil_string QZEXPANDEDTAB(qzutil_string, int16_t);
QZUTIL_API qzutil_string QZREMOVETOKEN(qzutil_string, qzutil_string);
/* numeric conversions and addresses */
QZUTIL_API qzutil_string MKI(int16_t);
QZUTIL_API qzutil_string MKL(int32_t);
QZUTIL_API qzutil_string MKS(qzutil_far);
QZUTIL_API int16_t CVI(const char *);
QZUTIL_API int32_t CVL(const char *);
QZUTIL_API qzutil_area CVS(const char *, qzutil_area);
QZUTIL_API int16_t SADD(qzutil_string);
QZUTIL_API int16_t SSEG(qzutil_string);
QZUTIL_API int16_t VARPTR(qzutil_far);
QZUTIL_API int16_t VARSEG(qzutil_far);
QZUTIL_API int32_t QZVALLONG(qzutil_string);
QZUTIL_API int32_t QZCVUI(qzutil_far);
QZUTIL_API int16_t QZPARTLONGLOW(int32_t);
QZUTIL_API int16_t QZSELECTORBUMP(int16_t);
/* file queries and operations */
QZUTIL_API int16_t QZFILEEXISTS(const char *);
QZUTIL_API int16_t QZDIRECTORYEXISTS(const char *);
QZUTIL_API int16_t QZGETFILEATTR(const char *, qzutil_far);
QZUTIL_API int16_t QZSETFILEATTR(const char *, qzutil_far);
QZUTIL_API qzutil_string QZFILEATTRIBUTESFULL(int16_t);
QZUTIL_API int16_t QZFILEINFORMATION(qzutil_far, const char *);
QZUTIL_API qzutil_string QZFILEDATE(const char *);
QZUTIL_API qzutil_string QZFILETIME(const char *);
QZUTIL_API qzutil_string QZFILEINTTODATE(int16_t);
QZUTIL_API qzutil_string QZFILEINTTOTIME(qzutil_far);
QZUTIL_API int16_t QZKILLFILES(int16_t, const char *);
QZUTIL_API int16_t QZRENAMEFILE(const char *, const char *);
QZUTIL_API int16_t QZCOPYFILE(const char *, const char *);
QZUTIL_API int16_t QZMATCHINGFILES(const char *, int16_t);
QZUTIL_API qzutil_string QZPATHSEARCH(qzutil_far, qzutil_string, qzutil_string);
QZUTIL_API int32_t QZLZEXPAND(const char *, const char *, int16_t);
/* dates */
QZUTIL_API int32_t QZDATEDIFF(qzutil_string, qzutil_string);
/* common dialogs */
QZUTIL_API int16_t QZLOADCOMMDLG(void);
QZUTIL_API int16_t QZSETFONT(int16_t, int16_t, qzutil_far);
QZUTIL_API int16_t QZCHOOSEFONT(qzutil_far, qzutil_far);
QZUTIL_API int16_t QZPRINTDLG(qzutil_far);
QZUTIL_API int16_t QZPRINTDLGDEF(qzutil_far);
QZUTIL_API qzutil_string QZGETOPENFILENAME(qzutil_far, qzutil_far);
QZUTIL_API qzutil_string QZGETSAVEFILENAME(qzutil_far, qzutil_far);
QZUTIL_API int32_t QZCHOOSECOLOR(int16_t, int32_t, qzutil_far, int32_t);
/* environment queries */
QZUTIL_API int16_t QZSETBIT(int16_t, qzutil_far);
QZUTIL_API int16_t QZBITSTATE(int16_t, qzutil_far);
QZUTIL_API int16_t QZWINVERSION(qzutil_far, qzutil_far);
QZUTIL_API qzutil_string QZEXENAME(int16_t);
QZUTIL_API qzutil_string QZEXEPATH(int16_t);
QZUTIL_API qzutil_string QZWINDIR(void);
QZUTIL_API qzutil_string QZSYSTEMDIR(void);
QZUTIL_API qzutil_string QZGETPRIVATEPROFILESTRING(const char *, const char *, const char *, const char *);
QZUTIL_API qzutil_string QZGETPROFILESTRING(const char *, const char *, const char *);
QZUTIL_API int16_t QZGETALLPRIVATEPROFILEKEYS(const char *, const char *, qzutil_far, int16_t);
QZUTIL_API int16_t QZLBOXCLEAR(int16_t);
QZUTIL_API int16_t QZCBOXCLEAR(int16_t);
QZUTIL_API int16_t QZINSERTOFF(void);
QZUTIL_API int32_t QZPRECISIONTIMERSTART(void);
QZUTIL_API int32_t QZPRECISIONTIMEREND(void);
/* form description file */
QZUTIL_API int16_t QZPROPC(const char *, int16_t, const char *);

#ifdef __cplusplus
}
#endif

#endif /* QZUTIL_QZUTIL_H */
