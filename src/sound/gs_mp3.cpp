#include "sound/gs_mp3.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "core/state.h"
#include "sound/audio.h"

GsMp3Chip gs_mp3;
// The registers alone: the ring's bytes are dropped when the card's state is restored.
static StateRegistration mp3_state({.name = "gs_mp3", .record = &gs_mp3, .size = sizeof gs_mp3});

namespace {

// The data ring between the emulation thread (writer) and the stream's decoding thread
// (reader). Every field is changed under `lock`; `data` wakes the reader. It lives until the
// process ends, so that a reader still waiting at exit never meets a destroyed lock.
struct Mp3Ring {
  std::mutex lock;
  std::condition_variable data;
  uint8_t bytes[MP3_RING_SIZE];
  uint32_t read_pos = 0, write_pos = 0, count = 0;
  bool stop = false;                       // the stream is being released: the reader returns
  std::atomic<uint8_t> data_request{1};    // more than 32 bytes free
};
Mp3Ring& ring = *new Mp3Ring;

AudioHandle stream;       // the decoding stream; 0 until the first non-zero byte
bool waiting_for_start = true;

void update_request() { ring.data_request = MP3_RING_SIZE - ring.count > 32; }

// The stream's read callback, on its decoding thread: waits for data, then takes what is
// there up to `bytes`, across the ring's wrap. 0 once the stream is being released.
uint32_t ring_read(void* buffer, uint32_t bytes, void*) {
  std::unique_lock<std::mutex> hold(ring.lock);
  ring.data.wait(hold, [] { return ring.count > 0 || ring.stop; });
  if (ring.stop) return 0;
  uint32_t n = std::min(bytes, ring.count), done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < n) {
    uint32_t chunk = std::min(n - done, MP3_RING_SIZE - ring.read_pos);
    std::memcpy(out + done, ring.bytes + ring.read_pos, chunk);
    ring.read_pos = (ring.read_pos + chunk) & (MP3_RING_SIZE - 1);
    done += chunk;
  }
  ring.count -= n;
  update_request();
  return n;
}

void ring_close(void*) {}

const AudioFileProcs ring_procs = {ring_close, ring_read};

void start_stream() {
  if (!audio_is_initialised()) return;
  stream = audio_stream_create_file_user(0, &ring_procs, nullptr);
  if (stream) audio_channel_play(stream, 0);
}

void set_volume(uint16_t value) {
  // Attenuation in 0.5 dB steps: high byte left, low byte right.
  float left = std::pow(10.0f, -0.025f * float(value >> 8));
  float right = std::pow(10.0f, -0.025f * float(value & 0xFF));
  if (!stream) return;
  audio_channel_set_attribute(stream, AUDIO_ATTR_VOLUME, (left + right) / 2);
  audio_channel_set_attribute(stream, AUDIO_ATTR_PAN, right - left);
}

void write_register(uint8_t index, uint16_t value) {
  switch (index) {
    case 0:
      gs_mp3.regs[0] = value;
      if (value & 0x04) mp3_decoder_reset();
      break;
    case 1:
      gs_mp3.regs[1] = value & 0x0F;
      break;
    case 11:
      gs_mp3.regs[11] = value;
      set_volume(value);
      break;
    case 3: case 6: case 7: case 10: case 13: case 14:
      gs_mp3.regs[index] = value;
      break;
    default:
      break;
  }
}

uint16_t read_register(uint8_t index) {
  switch (index) {
    case 2: case 6: case 7: case 12:
      return 0xFFFF;
    case 4: {
      double seconds = stream ? audio_channel_get_position_seconds(stream) : 0.0;
      return seconds > 0 ? uint16_t(std::min(seconds, 65535.0)) : 0;
    }
    default:
      return gs_mp3.regs[index];
  }
}

}  // namespace

void mp3_decoder_reset() {
  if (stream) {
    {
      std::lock_guard<std::mutex> hold(ring.lock);
      ring.stop = true;
    }
    ring.data.notify_all();
    audio_stream_free(stream);  // joins the decoding thread, which has left ring_read
    stream = 0;
  }
  std::lock_guard<std::mutex> hold(ring.lock);
  ring.stop = false;
  ring.read_pos = ring.write_pos = ring.count = 0;
  update_request();
  waiting_for_start = true;
}

void mp3_reset() {
  gs_mp3 = GsMp3Chip{};
  mp3_decoder_reset();
}

void mp3_deselect() { gs_mp3.state = ST_IDLE; }

void mp3_command_write(uint8_t value) {
  GsMp3Chip& c = gs_mp3;
  switch (c.state) {
    case ST_IDLE:
      if (value == 0x02) c.state = ST_WR;
      else if (value == 0x03) c.state = ST_RD;
      break;
    case ST_RD:
      c.index = value & 0x0F;
      c.state = ST_RD_MSB;
      break;
    case ST_WR:
      c.index = value & 0x0F;
      c.state = ST_WR_MSB;
      break;
    case ST_WR_MSB:
      c.high = value;
      c.state = ST_WR_LSB;
      break;
    case ST_WR_LSB:
      c.state = ST_IDLE;
      write_register(c.index, uint16_t(c.high << 8 | value));
      break;
    default:  // a read is being delivered
      break;
  }
}

uint8_t mp3_command_read(bool selected) {
  GsMp3Chip& c = gs_mp3;
  if (!selected) return 0xFF;
  if (c.state == ST_RD_MSB) {
    c.state = ST_RD_LSB;
    return uint8_t(read_register(c.index) >> 8);
  }
  if (c.state == ST_RD_LSB) {
    c.state = ST_IDLE;
    return uint8_t(read_register(c.index));
  }
  return 0xFF;
}

void mp3_data_write(uint8_t value) {
  if (!stream) {
    if (waiting_for_start && value == 0) return;
    waiting_for_start = false;
    start_stream();
    if (!stream) return;  // no audio library: the chip takes the data and plays nothing
    set_volume(gs_mp3.regs[11]);
  }
  {
    std::lock_guard<std::mutex> hold(ring.lock);
    if (ring.count == MP3_RING_SIZE) return;
    ring.bytes[ring.write_pos] = value;
    ring.write_pos = (ring.write_pos + 1) & (MP3_RING_SIZE - 1);
    ring.count++;
    update_request();
  }
  ring.data.notify_one();
}

uint8_t mp3_data_request() { return ring.data_request; }

void mp3_frame() {
  if (stream && audio_channel_is_active(stream) == AUDIO_STOPPED) audio_channel_play(stream, 0);
}

uint32_t mp3_ring_count() {
  std::lock_guard<std::mutex> hold(ring.lock);
  return ring.count;
}
