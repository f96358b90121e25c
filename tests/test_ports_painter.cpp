// The port map and the ray painter together: visible changes made through OUT land
// in the frame buffer at the t-state of the access.
#include "core/devices.h"
#include "core/memory.h"
#include "core/ports.h"
#include "video_fixture.h"

namespace {

constexpr uint32_t P = 17989, L = 224;  // paper start and line length of the default timing

class PortPainter : public VideoTest {
 protected:
  void SetUp() override {
    VideoTest::SetUp();
    devices = PortDevices{};  // the painter alone
    devices.paint_to_ray = paint_to_now;
    devices.read_floating_bus = floating_bus_byte;
  }
};

TEST_F(PortPainter, BorderChangeIsPaintedFromTheRay) {
  run_frame([] {
    cpu.t = 12597 + 3 * L + 50;  // top border line 3, pixel 100
    port_out(0x00FE, 0x05);
    cpu.t = 12597 + 10 * L;
    port_out(0x00FE, 0x15);  // beeper bit only: the colour stays
  });
  EXPECT_EQ(fb_colour(99, 3), 0u);
  EXPECT_EQ(fb_colour(100, 3), 5u);
  EXPECT_EQ(fb_colour(100, 20), 5u);
  EXPECT_EQ(machine.border, 5);
}

TEST_F(PortPainter, ScreenSwitchThrough7ffdTakesEffectAtTheRay) {
  memset(ram_page(5), 0, 0x1800);
  memset(ram_page(5) + 0x1800, 0x10, 768);  // paper 2
  memset(ram_page(7), 0, 0x1800);
  memset(ram_page(7) + 0x1800, 0x28, 768);  // paper 5
  run_frame([] {
    cpu.t = P + 100 * L;  // start of paper line 100
    port_out(0x7FFD, 0x08);
  });
  EXPECT_EQ(fb_colour(video.left + 8, video.top + 10), 2u);
  EXPECT_EQ(fb_colour(video.left + 8, video.top + 99), 2u);
  EXPECT_EQ(fb_colour(video.left + 8, video.top + 150), 5u);
  EXPECT_EQ(screen_page, ram_page(7));
}

TEST_F(PortPainter, PortFFReadsTheFloatingBus) {
  screen_page[0x1800 + 5] = 0x47;
  video_frame_start();
  cpu.t = P + 21;
  conf.port_ff = 1;
  EXPECT_EQ(port_in(0x00FF), 0x47);
  EXPECT_EQ(port_in(0x12FF), 0x47) << "only the low byte is decoded";
  cpu.t = P + 24 * L + 130;  // right border
  EXPECT_EQ(port_in(0x00FF), 0xFF);
  cpu.t = P + 21;
  conf.port_ff = 0;
  EXPECT_EQ(port_in(0x00FF), 0xFF);
  conf.port_ff = 1;
  devices.wd_in = [](uint8_t) -> uint8_t { return 0x80; };
  machine.flags |= MF_TRDOS;
  set_banks();
  EXPECT_EQ(port_in(0x00FF), 0x80) << "in DOS, FF is the controller's system port";
  video_frame_end();
}

}  // namespace
