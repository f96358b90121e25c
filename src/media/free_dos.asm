; Velmor free DOS: the DOS ROM page that Velmor maps when no TR-DOS ROM is configured.
; Written for the Velmor emulator and distributed under the Velmor project's own licence.
; Built at build time with pasmo into "velmor-dos.rom" (16384 bytes).
;
; The page holds the documented entry points of the TR-DOS programming interface. An entry
; that the emulator serves is a HALT that its high-level disk service (free_dos.cpp)
; intercepts before the instruction runs: a served call never reaches the HALT. Every byte
; that is not code below is a HALT as well, so a jump into anything this page does not
; serve stops on it, and the service reports the address. The addresses of the service
; points are fixed; free_dos.cpp names the same ones.
;
; What runs as real code: the reset (48K BASIC paged in, then the boot), and the two port
; gadgets that loaders call from RAM.

FILL            equ 0x76                ; HALT
PORT_7FFD       equ 0x7FFD

                org 0x0000
reset:          di
                jp reset_body

                ds 0x0038 - $, FILL
im1:            halt                    ; service: an interrupt while the page runs goes to
                                        ; the BASIC ROM's handler, then back here

                ds 0x0080 - $, FILL
; The signature the emulator looks for (free_dos.cpp, FREE_DOS_ID).
id:             db "VELMOR FREE DOS", 1

                ds 0x2A53 - $, FILL
; OUT (C),A: RET, reached through 0x3D2F with its address on the stack.
out_c_a:        out (c),a
                ret

                ds 0x3D03 - $, FILL
command_line:   halt                    ; service: RANDOMIZE USR 15619: REM: command

                ds 0x3D13 - $, FILL
functions:      halt                    ; service: the functions, C = function code

                ds 0x3D2F - $, FILL
gadget:         jp port_gadget

; Points the service itself sends the processor to; in 3Dxx, so that a return from the
; BASIC ROM pages the DOS back in. (While a boot waits for the BASIC editor, the service
; also stands in for its keyboard input at 0x3Dxx, xx the low byte of the ROM's routine.)
                ds 0x3DC0 - $, FILL
resume:         halt                    ; service: a BASIC ROM routine the service called
                                        ; has returned
int_return:     ret                     ; the BASIC ROM's interrupt handler returns here

                ds 0x3F00 - $, FILL
; 0x3D2F: with a ROM address on top of the stack (PUSH addr: JP 0x3D2F), a plain RET into
; that address with the DOS paged in; called from RAM, OUT (C),A: RET. Registers and flags
; are kept either way.
port_gadget:    ex (sp),hl
                push af
                ld a,h
                cp 0x40
                jr c,into_rom
                pop af
                ex (sp),hl
                out (c),a
                ret
into_rom:       pop af
                ex (sp),hl
                ret

                ds 0x3F20 - $, FILL
reset_body:     ld bc,PORT_7FFD
                ld a,0x10               ; the 48K BASIC ROM, RAM page 0, paging unlocked
                out (c),a
start:          halt                    ; service: start the BASIC ROM; the boot follows

                if start != 0x3F27
                .error start moved: free_dos.cpp names 0x3F27
                endif
                if $ > 0x4000
                .error the page is longer than 16 KiB
                endif
                ds 0x4000 - $, FILL
