// The CMOS clock on the host clock, checked under faketime (Debian): this test binary runs
// itself under a faked time and a Z80 program reads the registers through the Pentagon
// ports before and after midnight.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/emul.h"
#include "core/cmos.h"
#include "machine_fixture.h"
#include "z80_program.h"

namespace {

// Reads registers 0-13 in BCD, waits for the day to change, reads them again, then once more
// in binary mode.
const char* const clock_reader = R"(
BUF1    EQU #9000
BUF2    EQU #9010
BUF3    EQU #9020
        ORG #8000
        di
        ld sp,#BF00
        ld bc,#EFF7
        ld a,#80
        out (c),a
        ld hl,BUF1
        call readall
wait:   ld a,7
        call rd
        ld hl,BUF1+7
        cp (hl)
        jr z,wait
        ld hl,BUF2
        call readall
        ld a,11
        ld bc,#DFF7
        out (c),a
        ld a,#04
        ld bc,#BFF7
        out (c),a
        ld hl,BUF3
        call readall
        halt
rd:     ld bc,#DFF7
        out (c),a
        ld bc,#BFF7
        in a,(c)
        ret
readall: xor a
ra:     push af
        call rd
        ld (hl),a
        inc hl
        pop af
        inc a
        cp 14
        jr nz,ra
        ret
)";

TEST(CmosFakedClock, ProgramReadsTheFakedTime) {
  if (!getenv("VELMOR_FAKED_CLOCK")) GTEST_SKIP() << "run under faketime by CmosHostClock.FakedDateThroughThePorts";
  setup_machine(PENTAGON, 128);
  conf.cmos = CMOS_DALLAS;
  cmos = CmosState{};
  cmos_plug_devices();
  cmos_clock_source = read_host_clock;
  // A slow start (a loaded machine, a sanitizer build) can use up the faked seconds before
  // midnight; the program would then wait a whole faked day.
  ClockReading start;
  read_host_clock(start);
  if (start.day != 25 || start.hour != 23 || start.minute != 59 || start.second > 57)
    GTEST_SKIP() << "faked clock at " << int(start.hour) << ":" << int(start.minute) << ":"
                 << int(start.second) << " on day " << int(start.day) << " before the program ran";
  ASSERT_TRUE(run_z80_program(clock_reader, 100000));
  std::vector<uint8_t> before = z80_memory(0x9000, 14), after = z80_memory(0x9010, 14),
                       binary = z80_memory(0x9020, 14);
  // Sunday 25 February 2024 shortly before midnight, then Monday the 26th after it.
  EXPECT_EQ(before[9], 0x24);
  EXPECT_EQ(before[8], 0x02);
  EXPECT_EQ(before[7], 0x25);
  EXPECT_EQ(before[6], 1);
  EXPECT_EQ(before[4], 0x23);
  EXPECT_EQ(before[2], 0x59);
  EXPECT_TRUE(before[0] >= 0x40 && before[0] <= 0x59) << int(before[0]);
  EXPECT_EQ(before[13], 0x80);
  EXPECT_EQ(after[9], 0x24);
  EXPECT_EQ(after[8], 0x02);
  EXPECT_EQ(after[7], 0x26);
  EXPECT_EQ(after[6], 2);
  EXPECT_EQ(after[4], 0x00);
  EXPECT_EQ(after[2], 0x00);
  EXPECT_EQ(binary[9], 24);
  EXPECT_EQ(binary[7], 26);
  EXPECT_EQ(binary[11], 0x06);
  EXPECT_LT(binary[0], 60);
  conf.cmos = CMOS_512BU1;  // Monday is day 1 on this chip
  port_out(0xDFF7, 6);
  EXPECT_EQ(port_in(0xBFF7), 1);
  cmos_clock_source = nullptr;
  conf = EmulatorConfig{};
  devices = PortDevices{};
}

TEST(CmosHostClock, FakedDateThroughThePorts) {
  REQUIRE_TOOL("faketime");
  REQUIRE_TOOL("pasmo");
  setenv("VELMOR_FAKED_CLOCK", "1", 1);
  // faketime preloads its library ahead of a sanitizer build's runtime.
  const char* asan = getenv("ASAN_OPTIONS");
  std::string saved_asan = asan ? asan : "";
  setenv("ASAN_OPTIONS", (saved_asan + ":verify_asan_link_order=0").c_str(), 1);
  std::string output, errors;
  // Ten times faster than real time from twenty seconds before midnight: two real seconds for
  // the child to start.
  int code = run_captured({tool_path("faketime"), "-f", "@2024-02-25 23:59:40 x10",
                           std::filesystem::read_symlink("/proc/self/exe").string(),
                           "--gtest_filter=CmosFakedClock.*"},
                          &output, "", &errors);
  unsetenv("VELMOR_FAKED_CLOCK");
  if (asan) setenv("ASAN_OPTIONS", saved_asan.c_str(), 1);
  else unsetenv("ASAN_OPTIONS");
  EXPECT_EQ(code, 0) << output << errors;
  if (output.find("[  SKIPPED ] 1 test") != std::string::npos)
    GTEST_SKIP() << "the faked run did not reach the program in time: " << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace
