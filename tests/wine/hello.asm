; The smallest program over the library: QZECODESET(42), then QZECODE, and
; both results as four hex digits each, one line each, in RESULT.TXT.
%include "ne.inc"
NE_IMPORT 1, 'QZUTIL'
NE_IMPORT 2, 'KERNEL'

NE_SEGMENT 1, CODE
start:
    push ds
    pop es
    push word 42
    FARCALL 1, 'QZECODESET'
    mov di, line1_value
    call hex4
    FARCALL 1, 'QZECODE'
    mov di, line2_value
    call hex4
    mov ah, 0x3C                ; create RESULT.TXT
    xor cx, cx
    mov dx, file_name
    FARCALL 2, 'DOS3CALL'
    jc .exit
    mov bx, ax
    mov ah, 0x40
    mov cx, text_end - text
    mov dx, text
    FARCALL 2, 'DOS3CALL'
    mov ah, 0x3E
    FARCALL 2, 'DOS3CALL'
.exit:
    mov ax, 0x4C00
    FARCALL 2, 'DOS3CALL'

hex4:                           ; AX as four hex digits at ES:DI
    mov cx, 4
.digit:
    rol ax, 4
    mov bx, ax
    and bx, 0x0F
    mov dl, [cs:digits + bx]
    mov [es:di], dl
    inc di
    loop .digit
    ret
digits: db '0123456789ABCDEF'

NE_SEGMENT 2, DATA
    times 16 db 0               ; instance data
file_name: db 'RESULT.TXT', 0
text:
    db 'QZECODESET(42) = '
line1_value: db '0000', 13, 10
    db 'QZECODE = '
line2_value: db '0000', 13, 10
text_end:

NE_END 1, start, 2, 4096, 1024, 'HELLO'
