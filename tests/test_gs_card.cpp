// The low-level General Sound card on small ROMs that pasmo assembles: the host handshake,
// the interrupt rate, paging, the channels as the recorder writes them, DMA, NMI and reset,
// and the board's SD card.
#include <string>
#include <vector>

#include "core/state.h"
#include "gs_fixture.h"
#include "media/sd_slots.h"

namespace {

class GsCardTest : public GsTest {
 public:
  void SetUp() override {
    GsTest::SetUp();
    REQUIRE_TOOL("pasmo");
  }
};

// The start of a ROM that serves commands: waits for the command flag, A = the command.
const std::string COMMAND_LOOP = R"(
        org 0
        di
        ld sp, 5F00h
wait:   in a, (4)
        rrca
        jr nc, wait
        in a, (1)
)";

// Answers each command with command + data through the output register.
const std::string ECHO_ROM = COMMAND_LOOP + R"(
        ld b, a
        in a, (2)
        add a, b
        out (5), a
        out (3), a
        jr wait
)";

TEST_F(GsCardTest, HostHandshakeThroughTheCommandAndDataPorts) {
  start_card(ECHO_ROM);
  std::vector<uint8_t> host = assemble(R"(
        org 8000h
        di
        ld a, 5
        out (0B3h), a
        in a, (0BBh)
        ld (9000h), a
        ld a, 10h
        out (0BBh), a
w1:     in a, (0BBh)
        rrca
        jr c, w1
w2:     in a, (0BBh)
        rlca
        jr nc, w2
        in a, (0B3h)
        ld (9001h), a
        in a, (0BBh)
        ld (9002h), a
        halt
)");
  ASSERT_FALSE(host.empty());
  run_main_program(host, 5);
  ASSERT_TRUE(cpu.halted);
  EXPECT_EQ(main_fast_mem.read(0x9000), 0xFE);  // the data flag, bits 1-6 read as ones
  EXPECT_EQ(main_fast_mem.read(0x9001), 0x15);
  EXPECT_EQ(main_fast_mem.read(0x9002), 0x7E);  // reading #B3 cleared the data flag

  // A command sets the command flag until the card clears it through port 5.
  frames(1, [&] {
    out(1000, 0xBB, 0x01);
    EXPECT_EQ(in(1000, 0xBB) & 0x01, 0x01);
    EXPECT_EQ(in(3000, 0xBB) & 0x01, 0x00);
  });
}

// Counts interrupts in a word at #4000; the main loop halts or spins.
std::string counting_rom(const char* main_loop) {
  return std::string(R"(
        org 0
        di
        ld sp, 5F00h
        ld hl, 0
        ld (4000h), hl
        im 1
        ei
        jp main
        org 38h
        push hl
        ld hl, (4000h)
        inc hl
        ld (4000h), hl
        pop hl
        ei
        reti
main:   )") + main_loop + R"(
        jr main
)";
}

TEST_F(GsCardTest, InterruptsComeAt37500PerSecond) {
  for (const char* loop : {"halt", "nop"}) {
    SCOPED_TRACE(loop);
    start_card(counting_rom(loop));
    frames(10);
    // 24 MHz / 640 over a fifth of a second.
    EXPECT_NEAR(card_word(0x4000), 7500, 1);
    frames(40);
    EXPECT_NEAR(card_word(0x4000), 37500, 1);
  }
}

// Each command selects the pages with port 0 (bit 7 of the command: answer from #C000).
const std::string PAGING_ROM = COMMAND_LOOP + R"(
        out (5), a
        ld b, a
        and 7Fh
        out (0), a
        bit 7, b
        ld a, (0BFFFh)
        jr z, reply
        ld a, (0FFFFh)
reply:  out (3), a
        jr wait
)";

TEST_F(GsCardTest, PortZeroPagesTheRomAsTheCardRuns) {
  start_card(PAGING_ROM);
  // value of port 0 -> ROM page at #8000 (value × 2) and at #C000 (value rotated left, | 1)
  const struct {
    uint8_t value, page_8000, page_c000;
  } rows[] = {{0, 0, 1}, {3, 6, 7}, {15, 30, 31}, {0x10, 0, 1}, {0x05, 10, 11}, {0x48, 16, 17}};
  uint32_t t = 100;
  frames(1, [&] {
    for (auto row : rows) {
      for (bool high : {false, true}) {
        out(t, 0xBB, uint8_t(row.value | (high ? 0x80 : 0)));
        t += 500;
        EXPECT_EQ(in(t, 0xB3), high ? row.page_c000 : row.page_8000) << int(row.value) << " " << high;
        t += 100;
      }
    }
  });
}

// Which page a card window shows, as "ROM n" or "RAM n".
std::string window_page(uint32_t address) {
  const uint8_t* p = gs_cpu.direct_mem(address);
  if (p >= gs_rom() && p < gs_rom() + GS_ROM_PAGES * PAGE_SIZE)
    return "ROM " + std::to_string((p - gs_rom()) / PAGE_SIZE);
  return "RAM " + std::to_string((p - gs_ram_page(0)) / PAGE_SIZE);
}

// Whether a write through the card's processor reaches the window.
bool writable(uint32_t address) {
  uint8_t before = *gs_cpu.direct_mem(address);
  gs_cpu.mem_if->write(address, uint8_t(before ^ 0xFF));
  bool changed = *gs_cpu.direct_mem(address) != before;
  gs_cpu.mem_if->write(address, before);
  return changed;
}

TEST_F(GsCardTest, MemoryMapFollowsTheConfigurationAndPageRegisters) {
  const struct {
    uint32_t ram_kb;
    std::vector<std::pair<uint8_t, uint8_t>> writes;  // (port, value)
    const char* w0;
    const char* w2;
    const char* w3;
    bool writable0, writable2, writable3;
  } rows[] = {
      {2048, {}, "ROM 0", "ROM 0", "ROM 1", false, false, false},
      {2048, {{15, 1}, {0, 5}}, "RAM 0", "RAM 10", "RAM 11", true, true, true},
      {2048, {{15, 1}, {0, 0x45}}, "RAM 0", "RAM 10", "RAM 11", true, true, true},
      {2048, {{15, 1}, {16, 0x81}}, "RAM 0", "RAM 0", "RAM 3", true, true, true},
      {2048, {{15, 9}, {0, 5}}, "RAM 0", "RAM 10", "RAM 1", true, true, true},
      {2048, {{15, 3}, {0, 0}}, "RAM 0", "RAM 0", "RAM 1", false, false, false},
      {2048, {{15, 3}, {0, 1}}, "RAM 0", "RAM 2", "RAM 3", false, true, true},
      {512, {{15, 1}, {0, 0x12}}, "RAM 0", "RAM 4", "RAM 5", true, true, true},
      {4096, {{15, 1}, {0, 0x90}}, "RAM 0", "RAM 32", "RAM 33", true, true, true},
      {3000, {{15, 1}, {0, 0x40}}, "RAM 0", "RAM 0", "RAM 1", true, true, true},  // 2048 K
      {2048, {{15, 0x40}}, "ROM 0", "ROM 0", "ROM 1", false, false, false},      // & 0x3F
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.ram_kb << " K, " << row.writes.size() << " writes, " << row.w2);
    conf.ngs_ram_size = row.ram_kb;
    start_card("org 0\n halt\n");
    for (auto [port, value] : row.writes) gs_cpu.port_out(port, value);
    EXPECT_EQ(window_page(0x0000), row.w0);
    EXPECT_EQ(window_page(0x4000), "RAM 3");
    EXPECT_EQ(window_page(0x8000), row.w2);
    EXPECT_EQ(window_page(0xC000), row.w3);
    EXPECT_EQ(writable(0x0100), row.writable0);
    EXPECT_TRUE(writable(0x4100));
    EXPECT_EQ(writable(0x8100), row.writable2);
    EXPECT_EQ(writable(0xC100), row.writable3);
  }
}

// Puts a sample byte at #6000 + 256 × channel, sets the four volumes and latches the samples.
std::string mixing_rom(const uint8_t sample[4], const uint8_t volume[4]) {
  std::string s = "        org 0\n        di\n";
  for (int ch = 0; ch < 4; ch++) {
    char line[160];
    snprintf(line, sizeof line,
             "        ld a, %d\n        ld (%d), a\n        ld a, %d\n        out (%d), a\n"
             "        ld a, (%d)\n",
             sample[ch], 0x6000 + 256 * ch, volume[ch], 6 + ch, 0x6000 + 256 * ch);
    s += line;
  }
  return s + "        halt\n";
}

int32_t formula_level(uint8_t sample, uint8_t volume) {
  auto v = [](int n) { return int32_t((63 * 8000 * n) >> 12); };
  return (int32_t(sample) - 128) * v(volume) / 256 + v(33);
}

TEST_F(GsCardTest, ChannelsMixIntoTheRecordingByTheirFormula) {
  const struct {
    uint8_t sample[4], volume[4];
  } rows[] = {
      {{0x80, 0x80, 0x80, 0x80}, {63, 63, 63, 63}},
      {{0xFF, 0x00, 0x80, 0x80}, {63, 63, 0, 0}},
      {{0x00, 0x00, 0xFF, 0xFF}, {63, 40, 63, 10}},
      {{0x12, 0xF0, 0x33, 0x99}, {0, 0, 0, 0}},  // volume 0: V[33] whatever the sample
      {{0xC0, 0x40, 0x01, 0xFE}, {1, 17, 32, 50}},
  };
  TempDir dir;
  for (const auto& row : rows) {
    start_card(mixing_rom(row.sample, row.volume));
    std::string wav = dir.file("gs.wav"), message;
    ASSERT_EQ(start_sound_recording(wav, REC_WAV, message), 1) << message;
    frames(5);
    ASSERT_EQ(stop_sound_recording(nullptr, message), 1) << message;
    sound_test::Samples s = read_wav(wav);
    ASSERT_EQ(s.left.size(), 5u * 882);
    int32_t c[4];
    for (int ch = 0; ch < 4; ch++) c[ch] = formula_level(row.sample[ch], row.volume[ch]);
    int32_t left = (c[0] + c[1] + (c[2] + c[3]) / 2) / 2, right = (c[2] + c[3] + (c[0] + c[1]) / 2) / 2;
    // The last frame: the levels have settled.
    for (size_t i = 4 * 882; i < s.left.size(); i++) {
      ASSERT_EQ(s.left[i], left) << i;
      ASSERT_EQ(s.right[i], right) << i;
    }
  }
}

TEST_F(GsCardTest, DmaTakesOverTheMainProcessorsRomWindow) {
  start_card(R"(
        org 0
        di
        ld a, 1
        out (27), a
        xor a
        out (28), a
        ld a, 10h
        out (29), a
        xor a
        out (30), a
        ld a, 1
        out (31), a
        halt
)");
  frames(1, [&] { in(1000, 0xBB); });
  ASSERT_EQ(gs.dma_on, 1);
  EXPECT_EQ(cpu.mem_if, &main_path_mem);
  EXPECT_EQ(main_memory_interface(), &main_path_mem);
  // Writes land at the DMA address, which advances; a read returns the byte before it.
  cpu.mem_if->write(0x0123, 0x55);
  cpu.mem_if->write(0x3FFF, 0x66);
  EXPECT_EQ(gs_ram_page(0)[0x1000], 0x55);
  EXPECT_EQ(gs_ram_page(0)[0x1001], 0x66);
  EXPECT_EQ(cpu.mem_if->read(0x0000), 0x66);
  EXPECT_EQ(gs.dma_address, 0x1003u);
  EXPECT_EQ(gs_cpu.port_in(30), 0x03);
  // RAM at the lowest window (a 128K model's 48K ROM paged out) is not taken over.
  const uint8_t rom_byte = cpu.mem_if->read(0x4000);
  cpu.mem_if->write(0x4000, uint8_t(rom_byte + 1));
  EXPECT_EQ(gs.dma_address, 0x1003u);
  // Closing the window gives the fast interface back.
  gs_cpu.port_out(31, 0);
  EXPECT_EQ(cpu.mem_if, &main_fast_mem);
}

TEST_F(GsCardTest, NmiAndResetFromPort33) {
  start_card(R"(
        org 0
        di
        ld sp, 5F00h
        ld a, 1
        ld (4010h), a
        ld a, 8
        out (15), a
loop:   jr loop
        org 66h
        ld a, 0AAh
        ld (4011h), a
        retn
)");
  frames(1, [&] {
    out(1000, 0x33, 0x40);
    in(2000, 0xBB);
  });
  EXPECT_EQ(gs_ram_page(3)[0x11], 0xAA);
  EXPECT_EQ(gs.config, 8);
  // After a reset the ROM runs from 0 again.
  gs_ram_page(3)[0x10] = 0;
  frames(1, [&] {
    out(1000, 0x33, 0x80);
    EXPECT_EQ(gs.config, 0);
    EXPECT_EQ(gs_cpu.pc, 0u);
    in(2000, 0xBB);
  });
  EXPECT_EQ(gs_ram_page(3)[0x10], 1);
}

TEST_F(GsCardTest, SdCardOnPorts19And20) {
  TempDir dir;
  std::vector<uint8_t> image(64 * 1024);
  for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t(i * 13 + 7);
  std::string path = dir.file("ngs.img");
  write_bytes(path, image);
  snprintf(conf.ngs_sdcard, sizeof conf.ngs_sdcard, "%s", path.c_str());
  sd_attach_devices();
  // CMD0, CMD55 + ACMD41, CMD17 of block 1 into #4200; the answers at #4100.
  start_card(R"(
        org 0
        di
        ld sp, 5F00h
        ld hl, cmd0
        call command
        ld (4100h), a
        ld hl, cmd55
        call command
        ld hl, acmd41
        call command
        ld (4101h), a
        ld hl, cmd17
        call command
        ld (4102h), a
tok:    in a, (19)
        cp 0FFh
        jr z, tok
        ld (4103h), a
        ld hl, 4200h
        ld bc, 0013h
        inir
        inir
        halt
command:
        ld b, 6
send:   ld a, (hl)
        out (19), a
        inc hl
        djnz send
r1:     in a, (20)
        cp 0FFh
        jr z, r1
        ret
cmd0:   db 40h, 0, 0, 0, 0, 95h
cmd55:  db 77h, 0, 0, 0, 0, 65h
acmd41: db 69h, 40h, 0, 0, 0, 77h
cmd17:  db 51h, 0, 0, 2, 0, 0FFh
)");
  sd_apply_config();  // GSTYPE Z80 now: the board's card opens
  gs_reset();
  frames(2);
  const uint8_t* ram = gs_ram_page(3);
  EXPECT_EQ(ram[0x100], 0x01);
  EXPECT_EQ(ram[0x101], 0x00);
  EXPECT_EQ(ram[0x102], 0x00);
  EXPECT_EQ(ram[0x103], 0xFE);
  EXPECT_EQ(std::vector<uint8_t>(ram + 0x200, ram + 0x400),
            std::vector<uint8_t>(image.begin() + 512, image.begin() + 1024));
  conf.gs_type = GS_NONE;
  sd_apply_config();
}

// The card's state and the host's as they run on, frame by frame.
struct GsFrame {
  TZ80State card, host;
  GsCard registers;
  std::vector<uint8_t> card_ram;
  bool operator==(const GsFrame& o) const {
    return !memcmp(&card, &o.card, sizeof card) && !memcmp(&host, &o.host, sizeof host) &&
           !memcmp(&registers, &o.registers, sizeof registers) && card_ram == o.card_ram;
  }
};

TEST_F(GsCardTest, SavedStateRunsOnAsTheOriginal) {
  // The echo loop, with an interrupt handler that counts and plays the count on channel 0.
  start_card(R"(
        org 0
        di
        ld sp, 5F00h
        im 1
        ld a, 63
        out (6), a
        ei
        jp wait
        org 38h
        push af
        push hl
        ld hl, (4000h)
        inc hl
        ld (4000h), hl
        ld a, l
        ld (6000h), a
        ld a, (6000h)
        pop hl
        pop af
        ei
        reti
wait:   in a, (4)
        rrca
        jr nc, wait
        in a, (1)
        ld b, a
        in a, (2)
        add a, b
        out (5), a
        out (3), a
        jr wait
)");
  std::vector<uint8_t> host = assemble(R"(
        org 8000h
        di
        ld hl, 9000h
        ld c, 0
loop:   ld a, c
        out (0B3h), a
        ld a, 10h
        out (0BBh), a
w1:     in a, (0BBh)
        rrca
        jr c, w1
w2:     in a, (0BBh)
        rlca
        jr nc, w2
        in a, (0B3h)
        ld (hl), a
        inc l
        inc c
        jr loop
)");
  ASSERT_FALSE(host.empty());
  for (size_t i = 0; i < host.size(); i++) main_fast_mem.write(uint32_t(0x8000 + i), host[i]);
  cpu.pc = 0x8000;
  auto run = [&](int n) {
    std::vector<GsFrame> out;
    for (int f = 0; f < n; f++) {
      sound_frame_start_at(cpu.t);
      cpu.mem_if = main_memory_interface();
      run_frame();
      sound_frame_end_at(cpu.t);
      wrap_frame();
      out.push_back({gs_cpu, cpu, gs, std::vector<uint8_t>(gs_ram_page(3), gs_ram_page(3) + PAGE_SIZE)});
    }
    return out;
  };
  run(3);
  StateBytes state;
  save_machine_state(state);
  std::vector<GsFrame> first = run(5);
  EXPECT_EQ(main_fast_mem.read(0x9001), 0x11);
  std::string error;
  ASSERT_EQ(restore_machine_state(state, error), 1) << error;
  std::vector<GsFrame> second = run(5);
  for (size_t f = 0; f < first.size(); f++) ASSERT_TRUE(first[f] == second[f]) << "frame " << f;
}

}  // namespace
