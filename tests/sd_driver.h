// A Z80 SD card driver (pasmo source) for the tests: it initialises the card (CMD0, CMD8 and
// the R7 bytes, CMD55 + ACMD41 with HCS until ready, CMD58), reads block 0,
// reads a run of blocks with CMD18, writes one block with CMD24 and a run with CMD25, sending
// 0xFC, 0xFD as every block's CRC bytes, and halts. `port_out` and `port_in` are the
// instructions that send and receive one byte in A (they differ between the Z-Controller and
// the General Sound board). Parameters and results sit at fixed addresses below.
#pragma once
#include <cstdint>
#include <string>

namespace sd_driver {

constexpr uint32_t ORIGIN = 0x8000;
// Parameters: big-endian addresses (byte offsets, or block numbers on a high-capacity
// card) and block counts.
constexpr uint32_t READ_ARG = 0x8010, READ_COUNT = 0x8014;
constexpr uint32_t WRITE1_ARG = 0x8015, WRITE2_ARG = 0x8019, WRITE2_COUNT = 0x801D;
// Results.
constexpr uint32_t RES_CMD0 = 0x8040, RES_CMD8 = 0x8041, RES_ACMD41 = 0x8042, RES_CMD58 = 0x8043;
constexpr uint32_t RES_OCR = 0x8044;  // 4 bytes
constexpr uint32_t RES_CMD17 = 0x8048, RES_TOKEN17 = 0x8049, RES_CMD18 = 0x804A, RES_BAD18 = 0x804B;
constexpr uint32_t RES_CMD12 = 0x804C, RES_CMD24 = 0x804D, RES_RESP24 = 0x804E, RES_CMD25 = 0x804F;
constexpr uint32_t RES_RESP25 = 0x8050;  // one per block
constexpr uint32_t RES_R7 = 0x8070;      // the four bytes after CMD8's R1
constexpr uint32_t RES_DONE = 0x807F;    // 0xAA once the program has finished
// Buffers: block 0, the blocks read, the data written (block 1 of it on by CMD25).
constexpr uint32_t BLOCK0 = 0xA000, READ_BUFFER = 0xC000, WRITE_DATA = 0x6000;

inline std::string source(const std::string& port_out, const std::string& port_in) {
  return R"(
        org 8000h
        jp start
        org 8010h
read_arg:     db 0,0,0,0
read_count:   db 0
write1_arg:   db 0,0,0,0
write2_arg:   db 0,0,0,0
write2_count: db 0
        org 8040h
results: ds 64, 0FFh
        org 8100h
start:  di
        ld sp, 9F00h
        ld a, 0FFh
        ld b, 10
clocks: )" + port_out + R"(
        djnz clocks
        ld hl, cmd0
        call command
        ld (8040h), a
        ld hl, cmd8
        call command
        ld (8041h), a
        ld hl, 8070h
        ld b, 4
r7:     )" + port_in + R"(
        ld (hl), a
        inc hl
        djnz r7
init:   ld hl, cmd55
        call command
        ld hl, acmd41
        call command
        ld (8042h), a
        or a
        jr nz, init
        ld hl, cmd58
        call command
        ld (8043h), a
        ld hl, 8044h
        ld b, 4
ocr:    )" + port_in + R"(
        ld (hl), a
        inc hl
        djnz ocr
        ld hl, cmd17
        call command
        ld (8048h), a
        ld hl, 0A000h
        call read_block
        ld (8049h), a
        ld hl, read_arg
        ld de, cmd18 + 1
        ld bc, 4
        ldir
        ld hl, cmd18
        call command
        ld (804Ah), a
        ld a, (read_count)
        ld b, a
        ld hl, 0C000h
multi:  push bc
        call read_block
        pop bc
        cp 0FEh
        jr nz, multi_bad
        djnz multi
        jr multi_end
multi_bad:
        ld (804Bh), a
multi_end:
        ld hl, cmd12
        call command
        ld (804Ch), a
        )" + port_in + R"(
        ld hl, write1_arg
        ld de, cmd24 + 1
        ld bc, 4
        ldir
        ld hl, cmd24
        call command
        ld (804Dh), a
        ld a, 0FFh
        )" + port_out + R"(
        ld a, 0FEh
        )" + port_out + R"(
        ld hl, 6000h
        call send_block
        call response
        ld (804Eh), a
        ld hl, write2_arg
        ld de, cmd25 + 1
        ld bc, 4
        ldir
        ld hl, cmd25
        call command
        ld (804Fh), a
        ld a, (write2_count)
        ld b, a
        ld hl, 6200h
        ld de, 8050h
mw:     push bc
        ld a, 0FFh
        )" + port_out + R"(
        ld a, 0FCh
        )" + port_out + R"(
        call send_block
        call response
        ld (de), a
        inc de
        pop bc
        djnz mw
        ld a, 0FDh
        )" + port_out + R"(
        ld a, 0AAh
        ld (807Fh), a
        halt

; Sends the six bytes at HL after a gap byte; A = the first answer that is not 0xFF.
command:
        ld a, 0FFh
        )" + port_out + R"(
        ld b, 6
cmd_out:
        ld a, (hl)
        )" + port_out + R"(
        inc hl
        djnz cmd_out
        ld b, 16
r1:     )" + port_in + R"(
        cp 0FFh
        ret nz
        djnz r1
        ret

; Waits for the data token; on 0xFE reads 512 bytes to HL and the two CRC bytes.
; A = the token (0xFF when none came).
read_block:
        ld b, 0
token:  )" + port_in + R"(
        cp 0FFh
        jr nz, got_token
        djnz token
        ret
got_token:
        cp 0FEh
        ret nz
        ld bc, 512
rb:     )" + port_in + R"(
        ld (hl), a
        inc hl
        dec bc
        ld a, b
        or c
        jr nz, rb
        )" + port_in + R"(
        )" + port_in + R"(
        ld a, 0FEh
        ret

; Sends 512 bytes from HL and the CRC bytes 0xFC, 0xFD.
send_block:
        ld bc, 512
sb:     ld a, (hl)
        )" + port_out + R"(
        inc hl
        dec bc
        ld a, b
        or c
        jr nz, sb
        ld a, 0FCh
        )" + port_out + R"(
        ld a, 0FDh
        )" + port_out + R"(
        ret

; The data response: the first byte that is not 0xFF.
response:
        push bc
        ld b, 16
resp:   )" + port_in + R"(
        cp 0FFh
        jr nz, resp_end
        djnz resp
resp_end:
        pop bc
        ret

cmd0:   db 40h, 0, 0, 0, 0, 95h
cmd8:   db 48h, 0, 0, 1, 0AAh, 87h
cmd55:  db 77h, 0, 0, 0, 0, 65h
acmd41: db 69h, 40h, 0, 0, 0, 77h
cmd58:  db 7Ah, 0, 0, 0, 0, 0FDh
cmd17:  db 51h, 0, 0, 0, 0, 0FFh
cmd18:  db 52h, 0, 0, 0, 0, 0FFh
cmd12:  db 4Ch, 0, 0, 0, 0, 61h
cmd24:  db 58h, 0, 0, 0, 0, 0FFh
cmd25:  db 59h, 0, 0, 0, 0, 0FFh
)";
}

}  // namespace sd_driver
