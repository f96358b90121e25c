// The General Sound board's MP3 chip: a tone that ffmpeg encodes, streamed byte by byte into
// port 20 by a card program, comes out of the mixer at its frequency; the command channel
// and the decoder reset.
#include <chrono>
#include <thread>

#include "gs_fixture.h"
#include "sound/audio.h"
#include "sound/gs_mp3.h"

namespace {

// Streams the bytes from ROM page 2 on (their count at #3000) into the MP3 chip.
const char* const STREAM_ROM = R"(
        org 0
        di
        ld sp, 5F00h
        ld a, 84h
        out (17), a
        ld de, (3000h)
        ld b, 1
page:   ld a, b
        out (0), a
        ld hl, 8000h
next:   in a, (18)
        rrca
        jr nc, next
        ld a, (hl)
        out (20), a
        dec de
        ld a, d
        or e
        jr z, done
        inc hl
        ld a, h
        or l
        jr nz, next
        inc b
        jr page
done:   halt
)";

TEST_F(GsTest, StreamedMp3ComesOutAtItsTone) {
  REQUIRE_TOOL("pasmo");
  REQUIRE_TOOL("ffmpeg");
  TempDir dir;
  ASSERT_EQ(run_tool({"ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=1000:duration=1.5",
                      "-ar", "44100", "-ac", "1", "-b:a", "128k", "tone.mp3"},
                     dir.path.string()),
            0);
  std::vector<uint8_t> mp3 = read_bytes(dir.file("tone.mp3"));
  ASSERT_GT(mp3.size(), 1000u);
  ASSERT_LT(mp3.size(), 0x10000u);
  start_card(STREAM_ROM);
  std::memcpy(gs_rom() + 2 * PAGE_SIZE, mp3.data(), mp3.size());
  gs_rom()[0x3000] = uint8_t(mp3.size());
  gs_rom()[0x3001] = uint8_t(mp3.size() >> 8);
  ASSERT_TRUE(audio_is_initialised());

  std::string wav = dir.file("mp3.wav"), message;
  ASSERT_EQ(start_sound_recording(wav, REC_WAV, message), 1) << message;
  // The decoder runs on its own thread: each frame gives it a moment to keep up.
  auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
  for (int f = 0; f < 500 && !gs_cpu.halted; f++) frames(1, pause);
  frames(25, pause);
  ASSERT_EQ(stop_sound_recording(nullptr, message), 1) << message;
  EXPECT_TRUE(gs_cpu.halted) << "the card did not get rid of the whole stream";

  sound_test::Samples s = read_wav(wav);
  int16_t peak = 0;
  for (int16_t v : s.left) peak = std::max<int16_t>(peak, int16_t(std::abs(v)));
  EXPECT_GT(peak, 2000);
  EXPECT_NEAR(dominant_frequency(s.left, 44100, 500, 2000, s.left.size() / 4), 1000.0, 10.0);
}

TEST_F(GsTest, Mp3CommandChannelAndDecoderReset) {
  set_type(GS_Z80);
  auto write_register = [](uint8_t index, uint16_t value) {
    for (uint8_t b : {uint8_t(0x02), index, uint8_t(value >> 8), uint8_t(value)}) mp3_command_write(b);
  };
  auto read_register = [](uint8_t index) {
    mp3_command_write(0x03);
    mp3_command_write(index);
    uint8_t high = mp3_command_read(true);
    return uint16_t(high << 8 | mp3_command_read(true));
  };
  write_register(11, 0x1234);
  write_register(1, 0xFFFF);
  write_register(5, 0x5555);
  EXPECT_EQ(read_register(11), 0x1234);
  EXPECT_EQ(read_register(1), 0x000F);
  EXPECT_EQ(read_register(5), 0x0000);
  for (uint8_t r : {2, 6, 7, 12}) EXPECT_EQ(read_register(r), 0xFFFF) << int(r);
  EXPECT_EQ(mp3_command_read(true), 0xFF);  // outside a read
  mp3_command_write(0x03);
  mp3_command_write(11);
  EXPECT_EQ(mp3_command_read(false), 0xFF);  // not selected
  mp3_deselect();
  EXPECT_EQ(gs_mp3.state, ST_IDLE);

  // A decoder reset in the middle of a stream empties the ring; no stream reads it until
  // the first non-zero byte, so leading zeros stay out.
  for (int i = 0; i < 3000; i++) mp3_data_write(uint8_t(i | 1));
  write_register(0, 0x0004);
  EXPECT_EQ(mp3_ring_count(), 0u);
  EXPECT_EQ(mp3_data_request(), 1);
  for (int i = 0; i < 10; i++) mp3_data_write(0);
  EXPECT_EQ(mp3_ring_count(), 0u);
  EXPECT_EQ(gs_mp3.regs[0], 0x0004);
}

}  // namespace
