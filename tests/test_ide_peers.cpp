// The IDE channel checked against programs nobody here wrote: hdparm decodes our identify
// block; FAT images made by mkfs.fat and mtools are read and written by a Z80 program
// through the interface ports, then checked by fsck.fat and mtype; an ISO made by
// genisoimage is read through ATAPI packets.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ide_fixture.h"
#include "z80_program.h"

namespace {

using IdePeers = IdeFixture;

// The image holds just 512 bytes, yet the geometry passed to attach describes 1024 x 16 x 63 =
// 1032192 sectors. IDENTIFY reports that geometry and reads no sector of the disk, so no large
// file is needed. The block read through the registers is printed as hex words and fed to hdparm,
// whose decoding is then searched for known lines.
TEST_F(IdePeers, HdparmDecodesTheIdentifyBlock) {
  REQUIRE_TOOL("hdparm");
  attach(0, make_image("hd.img", 512), 1024, 16, 63, 1032192);
  out(6, 0xA0);
  out(7, 0xEC);
  std::vector<uint8_t> id = data_in(512);
  std::ostringstream words;
  for (unsigned w = 0; w < 256; w++) {
    char text[8];
    // The low byte of a word comes first in the block, so bytes 34 12 are printed as "1234";
    // printing them in block order would swap the letters of the model name. Four digits, a
    // separator and the terminating zero take 6 of the 8 bytes. A newline follows words 7, 15, 23
    // and so on, giving 32 lines of eight.
    snprintf(text, sizeof text, "%04x%c", id[w * 2] | id[w * 2 + 1] << 8, w % 8 == 7 ? '\n' : ' ');
    words << text;
  }
  std::string report;
  ASSERT_EQ(run_captured({tool_path("hdparm"), "--Istdin"}, &report, words.str()), 0) << report;
  // These strings include hdparm's own tabs and column blanks, so they must match its layout
  // exactly. The checksum line depends on the whole block: its last byte has to make the 512 bytes
  // add up to 0 modulo 256, so a field changed without updating that byte fails here.
  for (const char* line : {"Model Number:       VELMOR TRISKO HARD DRIVE IMAGE", "Serial Number:      0000",
                           "Firmware Revision:  0.38.0", "cylinders\t1024", "heads\t\t16",
                           "sectors/track\t63", "LBA    user addressable sectors:     1032192",
                           "Capabilities:\n\tLBA", "Checksum: correct"})
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
}

// The port equates of each interface scheme for the driver below.
struct Scheme {
  const char* name;
  IdeScheme scheme;
  MemoryModel model;
  // Assembly text placed in front of fat_driver, which has no port numbers of its own and cannot
  // be assembled without these five names.
  const char* equates;
};

// A task file register n sits at REGBASE + REGSTEP * n, so the command register is #F0 for nemo,
// #EF for atm and #BF for divide. HIGHFIRST picks the driver's write loop: with 1 the high byte
// goes to DATAHI before the low byte goes to DATA, with 0 both halves go to DATA, low byte first.
// The ATAPI test takes entry 0 by position, so nemo has to stay first.
const Scheme schemes[] = {
    {"nemo", IDE_NEMO, PENTAGON,
     "DATA EQU #10\nDATAHI EQU #11\nREGBASE EQU #10\nREGSTEP EQU #20\nHIGHFIRST EQU 1\n"},
    {"atm", IDE_ATM, ATM710,
     "DATA EQU #0F\nDATAHI EQU #10F\nREGBASE EQU #0F\nREGSTEP EQU #20\nHIGHFIRST EQU 1\n"},
    {"divide", IDE_DIVIDE, PENTAGON,
     "DATA EQU #A3\nDATAHI EQU #A3\nREGBASE EQU #A3\nREGSTEP EQU #04\nHIGHFIRST EQU 0\n"},
};

// A disk driver as Spectrum software has it: IDENTIFY, the boot sector, the FAT16 layout
// from its fields, the first file of the root directory, its first cluster; then a sector of
// letters written over the start of the file and the cache flushed.
const char* const fat_driver = R"(
R_ERR   EQU REGBASE+REGSTEP*1
R_COUNT EQU REGBASE+REGSTEP*2
R_SECT  EQU REGBASE+REGSTEP*3
R_CYLLO EQU REGBASE+REGSTEP*4
R_CYLHI EQU REGBASE+REGSTEP*5
R_DH    EQU REGBASE+REGSTEP*6
R_CMD   EQU REGBASE+REGSTEP*7
IDBUF   EQU #9000
BOOT    EQU #9200
ROOT    EQU #9400
FILEBUF EQU #9600
PATBUF  EQU #A000
DONE    EQU #A400
STATUS  EQU #A401
FILELBA EQU #A404
DATALBA EQU #A406

        ORG #8000
        di
        ld sp,#BF00
        ld a,#E0
        ld bc,R_DH
        out (c),a
        ld a,#EC
        call command
        call wait_drq
        ld hl,IDBUF
        call read_block
        ld de,0
        ld a,1
        ld hl,BOOT
        call read_at
        ld hl,(BOOT+22)         ; sectors per FAT x number of FATs
        ex de,hl
        ld hl,0
        ld a,(BOOT+16)
        ld b,a
fats:   add hl,de
        djnz fats
        ld de,(BOOT+14)         ; + reserved sectors: the root directory
        add hl,de
        push hl
        ld de,(BOOT+17)         ; root entries / 16: the root's sectors
        srl d
        rr e
        srl d
        rr e
        srl d
        rr e
        srl d
        rr e
        add hl,de
        ld (DATALBA),hl
        pop de
        ld a,1
        ld hl,ROOT
        call read_at
        ld ix,ROOT
find:   ld a,(ix+0)
        or a
        jp z,fail
        cp #E5
        jr z,skip
        ld a,(ix+11)
        and #08
        jr z,found
skip:   ld de,32
        add ix,de
        jr find
found:  ld l,(ix+26)
        ld h,(ix+27)
        dec hl
        dec hl
        ld a,(BOOT+13)
mul:    cp 1
        jr z,muldone
        add hl,hl
        srl a
        jr mul
muldone: ld de,(DATALBA)
        add hl,de
        ld (FILELBA),hl
        ex de,hl
        ld a,(BOOT+13)
        ld hl,FILEBUF
        call read_at
        ld hl,PATBUF
        ld de,512
        ld a,'A'
pat:    ld (hl),a
        inc hl
        inc a
        cp 'Z'+1
        jr nz,patnext
        ld a,'A'
patnext: dec de
        ld b,a
        ld a,d
        or e
        ld a,b
        jr nz,pat
        ld de,(FILELBA)
        ld a,1
        call set_lba
        ld a,#30
        call command
        call wait_drq
        ld hl,PATBUF
        call write_block
        call wait_ready
        ld a,#E7
        call command
        call wait_ready
        ld a,1
        ld (DONE),a
        halt

; DE = LBA (below 65536), A = sector count
set_lba: ld bc,R_COUNT
        out (c),a
        ld a,e
        ld bc,R_SECT
        out (c),a
        ld a,d
        ld bc,R_CYLLO
        out (c),a
        xor a
        ld bc,R_CYLHI
        out (c),a
        ld a,#E0
        ld bc,R_DH
        out (c),a
        ret

; Reads A sectors from LBA DE to HL.
read_at: push af
        call set_lba
        ld a,#20
        call command
        pop af
rdnext: push af
        call wait_drq
        call read_block
        pop af
        dec a
        jr nz,rdnext
        ret

command: push af
        call wait_ready
        pop af
        ld bc,R_CMD
        out (c),a
        ret

wait_ready: ld bc,R_CMD
wr:     in a,(c)
        bit 7,a
        jr nz,wr
        bit 0,a
        jr nz,fail
        ret

wait_drq: ld bc,R_CMD
wd:     in a,(c)
        bit 7,a
        jr nz,wd
        bit 0,a
        jr nz,fail
        bit 3,a
        jr z,wd
        ret

fail:   ld (STATUS),a
        ld bc,R_ERR
        in a,(c)
        ld (STATUS+1),a
        halt

read_block: ld e,0
rb:     ld bc,DATA
        in a,(c)
        ld (hl),a
        inc hl
        ld bc,DATAHI
        in a,(c)
        ld (hl),a
        inc hl
        dec e
        jr nz,rb
        ret

write_block: ld e,0
wb:
 IF HIGHFIRST
        inc hl
        ld a,(hl)
        ld bc,DATAHI
        out (c),a
        dec hl
        ld a,(hl)
        ld bc,DATA
        out (c),a
        inc hl
        inc hl
 ELSE
        ld a,(hl)
        ld bc,DATA
        out (c),a
        inc hl
        ld a,(hl)
        out (c),a
        inc hl
 ENDIF
        dec e
        jr nz,wb
        ret
)";

// The machine of a scheme, with its ports reachable by a program in RAM.
void machine_for(const Scheme& s) {
  setup_machine(s.model, s.model == ATM710 ? 512 : 128);
  conf.hdd_scheme = s.scheme;
  if (s.model == ATM710) {
    // RAM pages 0-3 in the four windows; A9 of the mode port clear keeps the DOS ports on.
    for (unsigned bank = 0; bank < 2; bank++)
      for (unsigned w = 0; w < 4; w++) machine.atm_pages[bank][w] = 0x200 | w;
    // 0x0177 has bit 8 set and bit 9 clear; the clear bit is the A9 meant above, so a value such
    // as 0x0377 would not do here.
    machine.atm_port77_addr = 0x0177;
  }
  // The scheme, the pages and the mode port address are stored before these two calls, so both
  // work from the final settings.
  set_banks();
  ide_plug_devices();
}

// The line numbers make the text differ from sector to sector, so a sector read from the wrong
// place shows up in a comparison. The loop overshoots and resize cuts back to exactly the size
// asked for, usually in the middle of a line.
std::string text_file(size_t bytes) {
  std::string text;
  for (int line = 0; text.size() < bytes; line++) text += "line " + std::to_string(line) + " of the file\n";
  text.resize(bytes);
  return text;
}

TEST_F(IdePeers, FatImageReadAndWrittenByAZ80DriverOnEachScheme) {
  REQUIRE_TOOL("pasmo");
  REQUIRE_TOOL("mkfs.fat");
  REQUIRE_TOOL("mcopy");
  REQUIRE_TOOL("mtype");
  REQUIRE_TOOL("fsck.fat");
  REQUIRE_TOOL("dd");
  // 5000 bytes reach into a tenth sector. The driver overwrites the first one, so the rest can
  // show that the write touched nothing else in the file.
  const std::string content = text_file(5000);
  for (const Scheme& s : schemes) {
    SCOPED_TRACE(s.name);
    std::string image = dir.file(std::string(s.name) + ".img"), file = dir.file("DATA.TXT"), log;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before mcopy reads it.
    std::ofstream(file, std::ios::binary) << content;
    // With -C, mkfs.fat creates the image itself and counts its size in blocks of 1024 bytes:
    // 16384 blocks are 32768 sectors. The driver keeps an LBA in 16 bits and writes 0 to the high
    // cylinder register, so the image must stay below 65536 sectors.
    ASSERT_EQ(run_captured({tool_path("mkfs.fat"), "-C", "-F", "16", image, "16384"}, &log), 0) << log;
    ASSERT_EQ(run_captured({tool_path("mcopy"), "-i", image, file, "::DATA.TXT"}, &log), 0) << log;
    machine_for(s);
    attach(0, image);
    // The driver finds the file at data start + (cluster - 2) x sectors per cluster; cluster 5
    // with 4 sectors each lies 12 sectors into the data area. It multiplies by doubling HL while
    // halving A, which works because FAT cluster sizes are powers of two. Its search takes the
    // first root entry that is neither deleted nor a volume label, so DATA.TXT has to be that
    // entry.
    ASSERT_TRUE(run_z80_program(std::string(s.equates) + fat_driver));
    // The driver stores 1 at 0xA400 after the cache flush has finished, so a stop at an earlier
    // step is caught here. Its fail routine leaves the status at 0xA401 and the error register at
    // 0xA402. A directory that ends without a file also goes there, with status 0.
    ASSERT_EQ(z80_memory(0xA400, 1)[0], 1) << "failed with status " << std::hex << int(z80_memory(0xA401, 1)[0])
                                           << " error " << int(z80_memory(0xA402, 1)[0]);
    uint8_t id[512];
    ide_identify(0, id);
    // The same block taken directly and through the ports must agree byte for byte, which fails if
    // the two halves of a word are swapped on the way.
    EXPECT_EQ(z80_memory(0x9000, 512), std::vector<uint8_t>(id, id + 512));
    std::vector<uint8_t> boot = z80_memory(0x9200, 512);
    std::string dd_out;
    // dd reads sector 0 without the emulator. It runs after the driver's write, which goes to the
    // start of the file's data and leaves the boot sector as it was.
    ASSERT_EQ(run_captured({tool_path("dd"), "if=" + image, "bs=512", "count=1", "status=none"}, &dd_out), 0);
    EXPECT_EQ(std::string(boot.begin(), boot.end()), dd_out);
    // The first cluster as the driver found it is the file's beginning.
    std::vector<uint8_t> cluster = z80_memory(0x9600, 512u * boot[13]);
    // Byte 13 of the boot sector is the number of sectors per cluster. The driver's buffer runs
    // from 0x9600 to the letters at 0xA000, which is room for five sectors, so a cluster of eight
    // would be partly overwritten before this comparison.
    EXPECT_EQ(std::string(cluster.begin(), cluster.end()), content.substr(0, cluster.size()));

    std::string now;
    // The drive is still attached while mtype reads the image, so the letters must already have
    // reached the file through the write and the flush, not through ide_close.
    ASSERT_EQ(run_captured({tool_path("mtype"), "-i", image, "::DATA.TXT"}, &now), 0) << now;
    std::string expect = content;
    // Same sequence as the driver's pattern loop: byte 25 is 'Z', byte 26 is 'A' again, and the
    // last one, byte 511, is 'R' because 511 % 26 = 17.
    for (size_t i = 0; i < 512; i++) expect[i] = char('A' + i % 26);
    EXPECT_EQ(now, expect);
    std::string report;
    // With -n fsck.fat changes nothing, and its exit code 0 means that it found no errors in the
    // file system.
    EXPECT_EQ(run_captured({tool_path("fsck.fat"), "-n", image}, &report), 0) << report;
    ide_close();
  }
}

// ATAPI through the NEMO ports: the volume descriptor at sector 16, the table of contents,
// and the signature after a soft reset.
const char* const atapi_driver = R"(
R_FEAT  EQU #30
R_COUNT EQU #50
R_CYLLO EQU #90
R_CYLHI EQU #B0
R_DH    EQU #D0
R_CMD   EQU #F0
R_CTL   EQU #C8
SECTOR  EQU #9000
TOC     EQU #9800
SIG     EQU #9900
        ORG #8000
        di
        ld sp,#BF00
        ld a,#B0
        ld bc,R_DH
        out (c),a
        ld hl,read10
        call packet
        ld hl,SECTOR
        call data_in
        ld hl,readtoc
        call packet
        ld hl,TOC
        call data_in
        ld a,#04
        ld bc,R_CTL
        out (c),a
        ld bc,R_CYLLO
        in a,(c)
        ld (SIG),a
        ld bc,R_CYLHI
        in a,(c)
        ld (SIG+1),a
        ld bc,R_CMD
        in a,(c)
        ld (SIG+2),a
        halt

; Sends the 12-byte packet at HL after the PACKET command.
packet: xor a
        ld bc,R_FEAT
        out (c),a
        ld a,#FE
        ld bc,R_CYLLO
        out (c),a
        ld a,#FF
        ld bc,R_CYLHI
        out (c),a
        ld a,#A0
        ld bc,R_CMD
        out (c),a
        call wait_drq
        ld e,6
pw:     inc hl
        ld a,(hl)
        ld bc,#11
        out (c),a
        dec hl
        ld a,(hl)
        ld bc,#10
        out (c),a
        inc hl
        inc hl
        dec e
        jr nz,pw
        ret

; Reads the byte count the device offers into HL.
data_in: call wait_drq
        ld bc,R_CYLLO
        in e,(c)
        ld bc,R_CYLHI
        in d,(c)
        inc de
        srl d
        rr e
dloop:  ld bc,#10
        in a,(c)
        ld (hl),a
        inc hl
        ld bc,#11
        in a,(c)
        ld (hl),a
        inc hl
        dec de
        ld a,d
        or e
        jr nz,dloop
        ret

wait_drq: ld bc,R_CMD
wd:     in a,(c)
        bit 7,a
        jr nz,wd
        bit 3,a
        jr z,wd
        ret

read10: DEFB #28,0,0,0,0,16,0,0,1,0,0,0
readtoc: DEFB #43,0,0,0,0,0,0,0,20,0,0,0
)";

TEST_F(IdePeers, IsoImageReadThroughAtapiPackets) {
  REQUIRE_TOOL("pasmo");
  REQUIRE_TOOL("genisoimage");
  // The directory must exist before the next line, since an ofstream creates a file but not its
  // parent directory.
  std::filesystem::create_directory(dir.file("cd"));
  std::ofstream(dir.file("cd/README.TXT")) << "a file on the disc\n";
  std::string iso = dir.file("cd.iso"), log;
  ASSERT_EQ(run_captured({tool_path("genisoimage"), "-quiet", "-V", "VELMORCD", "-o", iso, dir.file("cd")}, &log), 0) << log;
  // The ATAPI driver has the nemo ports written into it (#10 and #11 for data, #F0 for commands),
  // so it runs on this entry and not on the others.
  machine_for(schemes[0]);
  // The driver writes #B0 to the drive register. Bit 4 is set in it, which selects device 1, so
  // the disc has to be attached there.
  attach(1, iso, 0, 0, 0, 0, false, true);
  ASSERT_TRUE(run_z80_program(atapi_driver));
  std::vector<uint8_t> sector = z80_memory(0x9000, 2048);
  // The literal is split because a hex escape takes as many hex digits as follow it, and C, D, 0
  // and 1 are all hex digits. The leading byte 1 marks a primary volume descriptor.
  EXPECT_EQ(std::string(sector.begin(), sector.begin() + 6), std::string("\x01" "CD001", 6));
  EXPECT_EQ(std::string(sector.begin() + 40, sector.begin() + 48), "VELMORCD");
  std::vector<uint8_t> iso_bytes = read_bytes(iso);
  // The driver's READ(10) packet asks for one block at address 16, and CD blocks have 2048 bytes,
  // so the data starts at byte 32768 of the image.
  EXPECT_TRUE(std::equal(sector.begin(), sector.end(), iso_bytes.begin() + 16 * 2048));
  // The first two bytes are a big-endian length that does not count itself: 0x0012 = 18, made of
  // the first and last track numbers and two descriptors of 8 bytes. With the length field that
  // gives 20 bytes, the amount the packet allows for.
  const std::vector<uint8_t> toc = {0x00, 0x12, 0x01, 0xAA, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0x04, 0xAA, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(z80_memory(0x9800, 20), toc);
  // 0x14 and 0xEB in the cylinder registers are the signature by which a packet device is told
  // from a disk. The driver reads them, and then the status, after writing the reset bit 0x04 and
  // without clearing it.
  EXPECT_EQ(z80_memory(0x9900, 3), (std::vector<uint8_t>{0x14, 0xEB, 0x00}));
}

}  // namespace
