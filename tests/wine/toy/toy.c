/* The stand-in's entries. The caller's host is reached as the real module
   reaches it: the far address of its dispatcher at offset 0x10 of the
   caller's stack segment, called with WOWCallback16Ex (Pascal), its
   arguments in a block of eight 32-bit slots in 16-bit memory. */
#include <windows.h>
#include <winternl.h>
#include <wownt32.h>
#include <string.h>

static WORD error_code;
static DWORD *slots;
static DWORD slots_segptr;

WORD WINAPI toy_ecode(void) { return error_code; }

WORD WINAPI toy_ecodeset(WORD code)
{
    error_code = code;
    return code;
}

/* 16-bit memory of our own, as a 32-bit pointer and a 16:16 address */
static void *block16(DWORD bytes, DWORD *segptr)
{
    *segptr = WOWGlobalLock16(WOWGlobalAlloc16(GMEM_FIXED, (WORD)bytes));
    return *segptr ? WOWGetVDMPointer(*segptr, bytes, TRUE) : NULL;
}

static DWORD host(WORD service, DWORD a0, DWORD a1, DWORD a2)
{
    /* the caller's SS: the 16-bit stack Wine keeps in the thread's block */
    WORD ss = HIWORD((DWORD)(ULONG_PTR)NtCurrentTeb()->SystemReserved1[0]);
    DWORD *dispatcher = WOWGetVDMPointer(MAKELONG(0x10, ss), 4, TRUE);
    DWORD result = 0;
    WORD frame[3];
    if (!dispatcher || !*dispatcher) return 0;
    if (!slots && !(slots = block16(32, &slots_segptr))) return 0;
    slots[0] = a0;
    slots[1] = a1;
    slots[2] = a2;
    frame[0] = LOWORD(slots_segptr); /* Pascal: the last argument is nearest */
    frame[1] = HIWORD(slots_segptr);
    frame[2] = service;
    WOWCallback16Ex(*dispatcher, WCB16_PASCAL, sizeof(frame), frame, &result);
    return result;
}

DWORD WINAPI toy_error_text(WORD code)
{
    const char *text = code == 258 ? "File not found" : "Unrecognized error number";
    DWORD at;
    char *copy = block16(64, &at);
    if (!copy) return 0;
    strcpy(copy, text);
    return host(20, at, strlen(text), 0);
}

WORD WINAPI toy_uppercase(DWORD string)
{
    DWORD text = host(23, string, 0, 0), length = slots ? slots[1] : 0, at, i;
    char *copy = block16(length + 1, &at);
    if (!copy) return 0;
    if (length) memcpy(copy, WOWGetVDMPointer(text, length, TRUE), length);
    for (i = 0; i < length; i++)
        if (copy[i] >= 'a' && copy[i] <= 'z') copy[i] -= 'a' - 'A';
    host(21, string, at, length);
    return 0;
}

WORD WINAPI toy_x_twips_to_pixels(DWORD twips) { return (WORD)host(28, twips, 0, 0); }
