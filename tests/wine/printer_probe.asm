; What the 16-bit print dialog gives for the default printer (PD_RETURNDEFAULT,
; no dialog shown), one line each in PRINTER.TXT: PrintDlg's result and
; CommDlgExtendedError; then, when it gave them, the device-names texts, the
; device mode's name, size and extra size, whether the driver (its name with
; ".DRV") loads and has ExtDeviceMode, that an ExtDeviceMode call with the
; dialog's device mode (DM_UPDATE with DM_IN_BUFFER) returned, and the
; profile's [windows] device line before and after writing
; "DEVICE,DRIVER,PORT" there and telling every window (WM_WININICHANGE).
%include "ne.inc"
NE_IMPORT 1, 'COMMDLG'
NE_IMPORT 2, 'KERNEL'
NE_IMPORT 3, 'USER'

NE_SEGMENT 1, CODE
start:
    push ds
    pop es
    mov di, out_text
    push ds
    push word print_dlg
    FARCALL 1, 'PRINTDLG'
    mov si, s_result
    call put_text
    call put_hex4
    FARCALL 1, 'COMMDLGEXTENDEDERROR'
    mov si, s_error
    call put_text
    call put_hex8
    cmp word [pd_dev_names], 0
    je .write
    push word [pd_dev_names]
    FARCALL 2, 'GLOBALLOCK'
    mov [names], ax
    mov [names + 2], dx
    mov si, s_driver
    mov bx, 0
    call put_name
    mov si, s_device
    mov bx, 2
    call put_name
    mov si, s_output
    mov bx, 4
    call put_name
    cmp word [pd_dev_mode], 0
    je .no_mode
    push word [pd_dev_mode]
    FARCALL 2, 'GLOBALLOCK'
    mov [mode], ax
    mov [mode + 2], dx
    call put_mode
.no_mode:
    call load_driver
    mov si, s_before
    call put_device_line
    call write_device_line
    mov si, s_after
    call put_device_line
.write:
    mov ah, 0x3C                ; create PRINTER.TXT
    xor cx, cx
    mov dx, file_name
    FARCALL 2, 'DOS3CALL'
    jc .exit
    mov bx, ax
    mov ah, 0x40
    mov cx, di
    sub cx, out_text
    mov dx, out_text
    FARCALL 2, 'DOS3CALL'
    mov ah, 0x3E
    FARCALL 2, 'DOS3CALL'
.exit:
    mov ax, 0x4C00
    FARCALL 2, 'DOS3CALL'

; label SI, then the device-names text whose offset is the word at BX of the block
put_name:
    call put_text
    push ds
    lds si, [names]
    add si, [si + bx]
    call put_text
    pop ds
    jmp put_line_end

; dmDeviceName, dmSize and dmDriverExtra of the dialog's device mode
put_mode:
    mov si, s_mode
    call put_text
    push ds
    lds si, [mode]
    mov cx, 32
.name:
    lodsb
    or al, al
    jz .name_end
    stosb
    loop .name
.name_end:
    pop ds
    push es
    les bx, [mode]
    mov ax, [es:bx + 36]
    mov bx, [es:bx + 38]
    pop es
    mov si, s_size
    call put_text
    call put_hex4_bare
    mov si, s_extra
    call put_text
    mov ax, bx
    jmp put_hex4

; the driver's name with ".DRV": LoadLibrary, GetProcAddress, ExtDeviceMode
load_driver:
    push di
    push ds
    lds si, [names]
    add si, [si]
    mov di, driver_file
.copy:
    lodsb
    stosb
    or al, al
    jnz .copy
    pop ds
    dec di
    mov si, s_dot_drv
.suffix:
    lodsb
    stosb
    or al, al
    jnz .suffix
    pop di
    mov si, s_load
    call put_text
    mov si, driver_file
    call put_text
    mov si, s_equals
    call put_text
    push ds
    push word driver_file
    FARCALL 2, 'LOADLIBRARY'
    mov [driver], ax
    cmp ax, 32
    jae .loaded
    jmp put_hex4                ; the load's error
.loaded:
    mov si, s_loaded
    call put_text
    call put_line_end
    push word [driver]
    push ds
    push word s_ext_device_mode
    FARCALL 2, 'GETPROCADDRESS'
    mov [entry], ax
    mov [entry + 2], dx
    mov si, s_entry
    call put_text
    mov si, s_found
    or ax, dx
    jnz .found
    mov si, s_missing
.found:
    call put_text
    call put_line_end
    cmp word [entry + 2], 0
    je .free
    cmp word [mode + 2], 0
    je .free
    push es
    les bx, [mode]
    mov word [es:bx + 38], 0    ; dmDriverExtra
    pop es
    push word 0                 ; window
    push word [driver]
    push word 0                 ; no output block
    push word 0
    push word [names + 2]       ; device
    mov ax, [names]
    push es
    les bx, [names]
    add ax, [es:bx + 2]
    pop es
    push ax
    push word [names + 2]       ; port
    mov ax, [names]
    push es
    les bx, [names]
    add ax, [es:bx + 4]
    pop es
    push ax
    push word [mode + 2]        ; input block
    push word [mode]
    push word 0                 ; no profile
    push word 0
    push word 9                 ; DM_UPDATE | DM_IN_BUFFER
    call far [entry]
    mov si, s_called
    call put_text
    call put_line_end
.free:
    push word [driver]
    FARCALL 2, 'FREELIBRARY'
    ret

; label SI, then the profile's [windows] device line
put_device_line:
    call put_text
    push ds
    push word s_windows
    push ds
    push word s_device_key
    push ds
    push word s_none
    push ds
    push di
    push word 200
    FARCALL 2, 'GETPROFILESTRING'
    add di, ax
    jmp put_line_end

; [windows] device=DEVICE,DRIVER,PORT from the device-names block, and every
; window told
write_device_line:
    push di
    mov di, device_line
    mov bx, 2
    call copy_name
    mov al, ','
    stosb
    mov bx, 0
    call copy_name
    mov al, ','
    stosb
    mov bx, 4
    call copy_name
    mov byte [di], 0
    pop di
    push ds
    push word s_windows
    push ds
    push word s_device_key
    push ds
    push word device_line
    FARCALL 2, 'WRITEPROFILESTRING'
    push word 0xFFFF
    push word 0x001A            ; WM_WININICHANGE
    push word 0
    push ds
    push word s_windows
    FARCALL 3, 'SENDMESSAGE'
    ret

copy_name:                      ; the device-names text at the word BX of the block to ES:DI
    push ds
    lds si, [names]
    add si, [si + bx]
    call put_text
    pop ds
    ret

put_text:                       ; DS:SI, zero-terminated, to ES:DI
    push ax
.next:
    lodsb
    or al, al
    jz .end
    stosb
    jmp .next
.end:
    pop ax
    ret

put_hex8:                       ; DX:AX, then the line's end
    push ax
    mov ax, dx
    call put_hex4_bare
    pop ax
put_hex4:                       ; AX, then the line's end
    call put_hex4_bare
put_line_end:
    mov byte [es:di], 13
    mov byte [es:di + 1], 10
    add di, 2
    ret

put_hex4_bare:                  ; AX as four hex digits
    push ax
    push bx
    push cx
    push dx
    mov cx, 4
.digit:
    rol ax, 4
    mov bx, ax
    and bx, 0x0F
    mov dl, [cs:digits + bx]
    mov [es:di], dl
    inc di
    loop .digit
    pop dx
    pop cx
    pop bx
    pop ax
    ret
digits: db '0123456789ABCDEF'

NE_SEGMENT 2, DATA
    times 16 db 0               ; instance data
file_name: db 'PRINTER.TXT', 0
print_dlg:                      ; PRINTDLG, 52 bytes
    dd 52                       ; lStructSize
    dw 0                        ; hwndOwner
pd_dev_mode: dw 0
pd_dev_names: dw 0
    dw 0                        ; hDC
    dd 0x400                    ; Flags: PD_RETURNDEFAULT
    times 52 - ($ - print_dlg) db 0
names: dd 0
mode: dd 0
entry: dd 0
driver: dw 0
s_result: db 'PrintDlg = ', 0
s_error: db 'CommDlgExtendedError = ', 0
s_driver: db 'driver = ', 0
s_device: db 'device = ', 0
s_output: db 'output = ', 0
s_mode: db 'dmDeviceName = ', 0
s_size: db ', dmSize = ', 0
s_extra: db ', dmDriverExtra = ', 0
s_load: db 'LoadLibrary ', 0
s_equals: db ' = ', 0
s_loaded: db 'loaded', 0
s_entry: db 'ExtDeviceMode ', 0
s_found: db 'found', 0
s_missing: db 'missing', 0
s_called: db 'ExtDeviceMode(DM_UPDATE | DM_IN_BUFFER) returned', 0
s_before: db '[windows] device before = ', 0
s_after: db '[windows] device after = ', 0
s_windows: db 'windows', 0
s_device_key: db 'device', 0
s_none: db '(none)', 0
device_line: times 200 db 0
s_dot_drv: db '.DRV', 0
s_ext_device_mode: db 'EXTDEVICEMODE', 0
driver_file: times 96 db 0
out_text: times 1024 db 0

NE_END 1, start, 2, 8192, 1024, 'PRPROBE'
