// The audio library's channel table and software mixer.
#include "sound/audio.h"

#include <libopenmpt/libopenmpt.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "host/console.h"
#include "sound/audio_source.h"

namespace {

// Keeps a table of audio channels by handle and mixes the playing ones in software into the
// caller's 16-bit stereo samples. The load and create functions open a source and enter it in the
// table; audio_channel_play marks it as playing. Sound is then pulled by audio_mix: mix_channel
// asks render for frames, which takes them through pass_through or resample, and both have
// fill_block decode one block at a time. One recursive lock guards the table, and channels can be
// made only between audio_init and audio_free. Failures are told by the return value and a
// per-thread error code.
struct AudioLibrary {
  bool initialised = false;
  bool silent = false;
  bool paused = false;
  uint32_t freq = 0;
  uint32_t latency_ms = 0;
  AudioHandle next_handle = 1;
  // Inserting into a std::map leaves its iterators valid, so a callback that creates a channel
  // does not upset the loop in audio_mix.
  std::map<AudioHandle, std::unique_ptr<AudioChannel>> channels;
  std::vector<float> mix;    // stereo accumulator of one audio_mix call
  std::vector<float> voice;  // one channel's frames of that call
};

// Callback procs run under the lock and may call the library again. Both live until the
// process ends, so that objects destroyed at exit may still release their channels.
std::recursive_mutex& lib_lock = *new std::recursive_mutex;
AudioLibrary& lib = *new AudioLibrary;
// One per thread, so a failure on the mixing thread does not replace the result another thread is
// about to read.
thread_local int last_error = AUDIO_OK;

// Counted in stereo frames: a channel's block holds twice as many floats.
constexpr size_t BLOCK_FRAMES = 512;

// The 0 returned also serves as the null handle, so functions that return a handle can fail
// through here too.
int fail(int error) {
  last_error = error;
  return 0;
}

int ok() {
  last_error = AUDIO_OK;
  return 1;
}

// The channel of `h`, or null with the error set.
AudioChannel* find(AudioHandle h) {
  // Tested before the lookup: after audio_free the table is empty, and the caller learns that the
  // library is down rather than that the handle is bad.
  if (!lib.initialised) {
    last_error = AUDIO_ERROR_INIT;
    return nullptr;
  }
  auto it = lib.channels.find(h);
  if (it == lib.channels.end()) {
    last_error = AUDIO_ERROR_HANDLE;
    return nullptr;
  }
  return it->second.get();
}

// Takes ownership of an opened channel. The block gets its size here because fill_block decodes
// straight into it.
AudioHandle add_channel(std::unique_ptr<AudioChannel> ch) {
  ch->block.assign(BLOCK_FRAMES * 2, 0.0f);
  AudioHandle h = lib.next_handle++;
  // 0 means failure to callers, so a counter that wraps round skips it.
  if (!lib.next_handle) lib.next_handle = 1;
  lib.channels[h] = std::move(ch);
  last_error = AUDIO_OK;
  return h;
}

// The pointer is cleared so that resample makes a new resampler and a second call does nothing.
void delete_resampler(AudioChannel& ch) {
  if (ch.resampler) soxr_delete(ch.resampler);
  ch.resampler = nullptr;
}

void release(AudioChannel& ch) {
  source_release(ch);
  delete_resampler(ch);
}

// Forgets what is decoded and what the resampler holds; the source stays where it is.
void drop_buffered(AudioChannel& ch) {
  // Equal position and length mean an empty block, so the next fill_block decodes afresh.
  ch.block_pos = ch.block_len = 0;
  // With resampling cleared, a channel at the output rate goes back to plain copying.
  ch.source_ended = ch.drained = ch.resampling = false;
  delete_resampler(ch);
}

// Unlike drop_buffered alone, this also moves the source back and restarts the count behind the
// reported position.
void reset_playback(AudioChannel& ch) {
  drop_buffered(ch);
  ch.source_heard = 0;
  source_rewind(ch);
}

// Decodes the next block when the last one is used up; false when no frame is there now.
bool fill_block(AudioChannel& ch) {
  // False has two meanings that callers tell apart by source_ended: the source is finished, or it
  // has nothing yet and a later call tries again.
  if (ch.block_pos < ch.block_len) return true;
  if (ch.source_ended) return false;
  ch.block_len = source_decode(ch, ch.block.data(), BLOCK_FRAMES);
  ch.block_pos = 0;
  return ch.block_len > 0;
}

// Up to `count` source frames as they are into `out`.
size_t pass_through(AudioChannel& ch, float* out, size_t count) {
  size_t done = 0;
  while (done < count && fill_block(ch)) {
    // A request may span blocks: 700 frames from full blocks of 512 are copied as 512 and then
    // 188, leaving 324 for the next call.
    size_t n = std::min(count - done, ch.block_len - ch.block_pos);
    std::copy_n(&ch.block[ch.block_pos * 2], n * 2, out + done * 2);
    ch.block_pos += n;
    ch.source_heard += double(n);
    done += n;
  }
  return done;
}

// Up to `count` output frames resampled from the source at `ratio` source frames per output
// frame. The resampler is made for one ratio; when the ratio changes, the old one first plays
// out what its filter holds.
size_t resample(AudioChannel& ch, double ratio, float* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    size_t used = 0, made = 0;
    if (ch.resampler && ch.io_ratio != ratio) {
      // Null input tells soxr that the input has ended, so it hands out its remaining frames. They
      // were made at the old ratio, so source_heard advances by io_ratio, not by the new one.
      soxr_process(ch.resampler, nullptr, 0, nullptr, out + done * 2, count - done, &made);
      done += made;
      ch.source_heard += double(made) * ch.io_ratio;
      // Only when nothing more comes out is the old resampler dropped; the next pass then creates
      // one for the new ratio.
      if (!made) delete_resampler(ch);
      continue;
    }
    if (!ch.resampler) {
      soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
      soxr_quality_spec_t quality = soxr_quality_spec(SOXR_16_BITQ, 0);
      // soxr needs only the quotient of the two rates, so the ratio is given as the input rate
      // against an output rate of 1.
      ch.resampler = soxr_create(ratio, 1, 2, nullptr, &io, &quality, nullptr);
      if (!ch.resampler) return done;  // out of memory: silent
      ch.io_ratio = ratio;
    }
    // This ends the loop after the flush below: once that yields nothing, further passes would
    // make no progress.
    if (ch.drained) break;
    if (fill_block(ch)) {
      // Offered no more than the output needs, the resampler keeps only its filter's lookahead.
      size_t wanted = size_t(double(count - done) * ratio) + 1;
      // With ratio 0.5 and 512 frames still to make, at most 257 source frames are offered, or
      // fewer if the block holds fewer.
      soxr_process(ch.resampler, &ch.block[ch.block_pos * 2], std::min(wanted, ch.block_len - ch.block_pos),
                   &used, out + done * 2, count - done, &made);
      // Only what soxr took is consumed; the rest of the block is offered again on the next pass.
      ch.block_pos += used;
      // Neither input taken nor output made would repeat forever.
      if (!used && !made) break;
    } else if (ch.source_ended) {
      // No more input: the resampler gives out the frames its filter still holds.
      soxr_process(ch.resampler, nullptr, 0, nullptr, out + done * 2, count - done, &made);
      ch.drained = made == 0;
    } else {
      break;  // the source is late
    }
    done += made;
    // Counted from the frames made, not those taken in, so input still inside the filter is not
    // reported as heard: 100 frames made at ratio 0.5 add 50.
    ch.source_heard += double(made) * ratio;
  }
  return done;
}

// Up to `count` output frames of `ch` into `out` (stereo); fewer when the source has ended
// or is late. Equal rates pass the frames unchanged until the channel first needs resampling;
// from then on it stays resampled until it restarts, so that a change of rate loses nothing.
size_t render(AudioChannel& ch, float* out, size_t count) {
  // A frequency of 0 stands for the source's own rate. A 22050 Hz source on a 44100 Hz output
  // gives 0.5 source frames per output frame.
  const double ratio = double(ch.frequency > 0 ? ch.frequency : float(ch.rate)) / lib.freq;
  if (ratio != 1.0) ch.resampling = true;
  return ch.resampling ? resample(ch, ratio, out, count) : pass_through(ch, out, count);
}

// Adds `count` output frames of `ch` to `out`.
void mix_channel(AudioChannel& ch, float* out, size_t count) {
  // Panning only lowers the far side and never boosts the near one: pan 0.5 gives the left half
  // the volume and the right all of it.
  const float gain_l = ch.volume * std::min(1.0f, 1.0f - ch.pan);
  const float gain_r = ch.volume * std::min(1.0f, 1.0f + ch.pan);
  if (lib.voice.size() < count * 2) lib.voice.resize(count * 2);
  // The block decoded here stays buffered, so render begins with it. While the rate is still 0 the
  // channel adds nothing.
  if (!ch.rate) fill_block(ch);  // an MP3 stream's rate is known once it has decoded a frame
  size_t n = ch.rate ? render(ch, lib.voice.data(), count) : 0;
  float peak_l = 0, peak_r = 0;
  for (size_t i = 0; i < n; i++) {
    float l = lib.voice[i * 2] * gain_l, r = lib.voice[i * 2 + 1] * gain_r;
    out[i * 2] += l;
    out[i * 2 + 1] += r;
    peak_l = std::max(peak_l, std::fabs(l));
    peak_r = std::max(peak_r, std::fabs(r));
  }
  // The end of the source is not yet the end of the sound: frames may still wait in the block or,
  // when resampling, in the filter.
  bool ended = ch.source_ended && (ch.resampling ? ch.drained : ch.block_pos == ch.block_len);
  // A stalled channel is still mixed by later audio_mix calls and counts as playing again once it
  // fills a whole request.
  ch.activity = ended ? AUDIO_STOPPED : n == count ? AUDIO_PLAYING : AUDIO_STALLED;
  // Peaks are taken after volume and pan but before channels are summed. Full scale is 32768,
  // which still fits the 16 bits audio_channel_get_level gives each side.
  ch.peak_left = uint32_t(std::min(1.0f, peak_l) * 32768.0f);
  ch.peak_right = uint32_t(std::min(1.0f, peak_r) * 32768.0f);
}

// Rounds, then clamps before narrowing, so a loud sum such as 40000 becomes 32767 instead of
// wrapping to a negative sample.
int16_t saturate(float v) {
  long s = std::lrint(v);
  return int16_t(std::clamp(s, -32768L, 32767L));
}

}  // namespace

int audio_get_last_error() { return last_error; }

int audio_init(int device, uint32_t freq) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  if (lib.initialised) return fail(AUDIO_ERROR_ALREADY);
  if (device != AUDIO_DEVICE_DEFAULT && device != AUDIO_DEVICE_SILENCE) return fail(AUDIO_ERROR_DEVICE);
  if (freq < 4000 || freq > 192000) return fail(AUDIO_ERROR_DEVICE);
  lib.initialised = true;
  lib.silent = device == AUDIO_DEVICE_SILENCE;
  lib.paused = false;
  lib.freq = freq;
  return ok();
}

int audio_init_or_silence(uint32_t freq) {
  if (audio_init(AUDIO_DEVICE_DEFAULT, freq)) return 1;
  // A library already running counts as success and keeps its present device and rate.
  if (audio_get_last_error() == AUDIO_ERROR_ALREADY) return 1;
  con_warning("warning: can't use default audio device, trying silence\n");
  // The fallback runs at 11025 Hz whatever rate was asked for, so callers that depend on the rate
  // must read it with audio_get_info.
  return audio_init(AUDIO_DEVICE_SILENCE, 11025);
}

int audio_is_initialised() {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  return lib.initialised;
}

void audio_free() {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  // Sources and resamplers are released while the channels still exist; clearing the table then
  // destroys them.
  for (auto& [h, ch] : lib.channels) release(*ch);
  lib.channels.clear();
  lib.initialised = false;  // handles are not reused, so stale ones stay invalid
  last_error = AUDIO_OK;
}

// Channels keep their own activity, so audio_start resumes them where they were. Meanwhile
// audio_mix returns without touching the samples.
int audio_pause() {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  if (!lib.initialised) return fail(AUDIO_ERROR_INIT);
  lib.paused = true;
  return ok();
}

int audio_start() {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  if (!lib.initialised) return fail(AUDIO_ERROR_INIT);
  lib.paused = false;
  return ok();
}

// Goes further than audio_pause: audio_start alone brings no channel back, since each one also
// needs audio_channel_play.
int audio_stop() {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  if (!lib.initialised) return fail(AUDIO_ERROR_INIT);
  for (auto& [h, ch] : lib.channels) ch->activity = AUDIO_STOPPED;
  lib.paused = true;
  return ok();
}

int audio_get_info(AudioInfo* info) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  if (!lib.initialised) return fail(AUDIO_ERROR_INIT);
  info->freq = lib.freq;
  info->latency_ms = lib.latency_ms;
  info->silent = lib.silent;
  return ok();
}

void audio_set_output_latency(uint32_t ms) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  lib.latency_ms = ms;
}

AudioHandle audio_music_load(const void* data, size_t length, uint32_t flags) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  if (!lib.initialised) return fail(AUDIO_ERROR_INIT);
  if (!data || !length) return fail(AUDIO_ERROR_PARAMETER);
  auto ch = std::make_unique<AudioChannel>();
  if (int err = source_open_music(*ch, data, length)) return fail(err);
  ch->flags = flags;
  // The module is taken to be rendered at the output rate, so it is copied without resampling
  // until a different frequency is set.
  ch->rate = lib.freq;
  source_apply_flags(*ch);
  return add_channel(std::move(ch));
}

int audio_music_free(AudioHandle music) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  AudioChannel* ch = find(music);
  if (!ch) return 0;
  if (ch->kind != SOURCE_MUSIC) return fail(AUDIO_ERROR_TYPE);
  release(*ch);
  lib.channels.erase(music);
  return ok();
}

int audio_music_set_position(AudioHandle music, uint32_t order, uint32_t row) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  AudioChannel* ch = find(music);
  if (!ch) return 0;
  if (ch->kind != SOURCE_MUSIC) return fail(AUDIO_ERROR_TYPE);
  if (order >= uint32_t(openmpt_module_get_num_orders(ch->module))) return fail(AUDIO_ERROR_POSITION);
  openmpt_module_set_position_order_row(ch->module, int32_t(order), int32_t(row));
  // Without this, frames decoded before the jump would still be heard. It also clears
  // source_ended, so a finished module can play on.
  drop_buffered(*ch);
  return ok();
}

// Order and row are where the player stands, which is ahead of the sound by the frames still
// buffered.
int audio_music_get_position(AudioHandle music, uint32_t* order, uint32_t* row) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  AudioChannel* ch = find(music);
  if (!ch) return 0;
  if (ch->kind != SOURCE_MUSIC) return fail(AUDIO_ERROR_TYPE);
  *order = uint32_t(std::max(0, openmpt_module_get_current_order(ch->module)));
  *row = uint32_t(std::max(0, openmpt_module_get_current_row(ch->module)));
  return ok();
}

uint32_t audio_channel_flags(AudioHandle channel, uint32_t flags, uint32_t mask) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  AudioChannel* ch = find(channel);
  if (!ch) return ~0u;
  // Only bits in the mask change: 0x3 with flags 0x5 and mask 0x4 becomes 0x7. A mask of 0 just
  // reads the flags.
  ch->flags = (ch->flags & ~mask) | (flags & mask);
  source_apply_flags(*ch);
  last_error = AUDIO_OK;
  return ch->flags;
}

AudioHandle audio_stream_create(uint32_t freq, uint32_t channels, uint32_t flags,
                                AudioStreamProc proc, void* user) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  if (!lib.initialised) return fail(AUDIO_ERROR_INIT);
  if (!proc || !freq) return fail(AUDIO_ERROR_PARAMETER);
  if (channels < 1 || channels > 2 || (flags & AUDIO_8BITS && flags & AUDIO_FLOAT))
    return fail(AUDIO_ERROR_FORMAT);
  auto ch = std::make_unique<AudioChannel>();
  ch->kind = SOURCE_CALLBACK;
  ch->flags = flags;
  ch->rate = freq;
  ch->source_channels = channels;
  ch->proc = proc;
  ch->user = user;
  return add_channel(std::move(ch));
}

AudioHandle audio_stream_create_file_user(uint32_t flags, const AudioFileProcs* procs, void* user) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  if (!lib.initialised) return fail(AUDIO_ERROR_INIT);
  if (!procs) return fail(AUDIO_ERROR_PARAMETER);
  auto ch = std::make_unique<AudioChannel>();
  if (int err = source_open_mp3(*ch, *procs, user)) return fail(err);
  ch->flags = flags;
  return add_channel(std::move(ch));
}

AudioHandle audio_stream_create_file(const char* path, uint32_t flags) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  if (!lib.initialised) return fail(AUDIO_ERROR_INIT);
  if (!path) return fail(AUDIO_ERROR_PARAMETER);
  auto ch = std::make_unique<AudioChannel>();
  if (int err = source_open_file(*ch, path)) return fail(err);
  ch->flags = flags;
  return add_channel(std::move(ch));
}

int audio_stream_free(AudioHandle stream) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  AudioChannel* ch = find(stream);
  if (!ch) return 0;
  if (ch->kind == SOURCE_MUSIC) return fail(AUDIO_ERROR_TYPE);
  release(*ch);
  lib.channels.erase(stream);
  return ok();
}

// Without restart, a channel paused or stopped midway continues, while one that ran to its end
// starts over. A library paused by audio_pause or audio_stop stays silent until audio_start.
int audio_channel_play(AudioHandle channel, int restart) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  AudioChannel* ch = find(channel);
  if (!ch) return 0;
  // Streams fed by callbacks cannot go back: a restart drops what is buffered.
  if (restart || (ch->activity == AUDIO_STOPPED && ch->source_ended))
    reset_playback(*ch);
  ch->activity = AUDIO_PLAYING;
  return ok();
}

int audio_channel_pause(AudioHandle channel) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  AudioChannel* ch = find(channel);
  if (!ch) return 0;
  if (ch->activity == AUDIO_STOPPED) return fail(AUDIO_ERROR_NOTPLAYING);
  ch->activity = AUDIO_PAUSED;
  return ok();
}

int audio_channel_stop(AudioHandle channel) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  AudioChannel* ch = find(channel);
  if (!ch) return 0;
  ch->activity = AUDIO_STOPPED;
  // Other channels keep their position and buffered frames, so a later play without restart
  // carries on from there.
  if (ch->kind == SOURCE_MUSIC && ch->flags & AUDIO_POS_RESET) reset_playback(*ch);
  return ok();
}

int audio_channel_is_active(AudioHandle channel) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  AudioChannel* ch = find(channel);
  // An unknown handle reads as stopped; the error code tells the two cases apart.
  if (!ch) return AUDIO_STOPPED;
  last_error = AUDIO_OK;
  return ch->activity;
}

int audio_channel_set_attribute(AudioHandle channel, int attribute, float value) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  AudioChannel* ch = find(channel);
  if (!ch) return 0;
  // NaN would slip through the range test below, as comparisons with it are false.
  if (!std::isfinite(value)) return fail(AUDIO_ERROR_PARAMETER);
  switch (attribute) {
    case AUDIO_ATTR_FREQUENCY:
      // 0 is allowed and returns the channel to its source's own rate.
      if (value != 0 && (value < 100 || value > 1000000)) return fail(AUDIO_ERROR_PARAMETER);
      ch->frequency = value;
      return ok();
    case AUDIO_ATTR_VOLUME:
      ch->volume = std::clamp(value, 0.0f, 1.0f);
      return ok();
    case AUDIO_ATTR_PAN:
      ch->pan = std::clamp(value, -1.0f, 1.0f);
      return ok();
  }
  return fail(AUDIO_ERROR_TYPE);
}

int audio_channel_get_attribute(AudioHandle channel, int attribute, float* value) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  AudioChannel* ch = find(channel);
  if (!ch) return 0;
  switch (attribute) {
    case AUDIO_ATTR_FREQUENCY: *value = ch->frequency > 0 ? ch->frequency : float(ch->rate); return ok();
    case AUDIO_ATTR_VOLUME: *value = ch->volume; return ok();
    case AUDIO_ATTR_PAN: *value = ch->pan; return ok();
  }
  return fail(AUDIO_ERROR_TYPE);
}

uint32_t audio_channel_get_level(AudioHandle channel) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  AudioChannel* ch = find(channel);
  if (!ch) return ~0u;
  if (ch->activity != AUDIO_PLAYING && ch->activity != AUDIO_STALLED) {
    last_error = AUDIO_ERROR_NOTPLAYING;
    return ~0u;
  }
  last_error = AUDIO_OK;
  // Left is in the low half, right in the high half. The largest result is 0x80008000, so it
  // cannot be mistaken for the failure value ~0u.
  return ch->peak_left | ch->peak_right << 16;
}

double audio_channel_get_position_seconds(AudioHandle channel) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  AudioChannel* ch = find(channel);
  if (!ch) return -1.0;
  last_error = AUDIO_OK;
  if (ch->kind == SOURCE_MUSIC) {
    // The player is ahead of what was heard by the frames still waiting in the block.
    double ahead = double(ch->block_len - ch->block_pos) / lib.freq;
    return std::max(0.0, openmpt_module_get_position_seconds(ch->module) - ahead);
  }
  // This is time within the source, so a channel played at twice its own rate advances two seconds
  // for each second heard.
  return ch->rate ? ch->source_heard / ch->rate : 0.0;
}

void audio_mix(uint32_t* samples, size_t count) {
  std::lock_guard<std::recursive_mutex> hold(lib_lock);
  if (!lib.initialised || lib.paused || !count) return;
  if (lib.mix.size() < count * 2) lib.mix.resize(count * 2);
  std::fill(lib.mix.begin(), lib.mix.begin() + count * 2, 0.0f);
  for (auto& [h, ch] : lib.channels)
    if (ch->activity == AUDIO_PLAYING || ch->activity == AUDIO_STALLED)
      mix_channel(*ch, lib.mix.data(), count);
  // Tested only after mixing, so that on the silent device channels still advance, reach their end
  // and report levels.
  if (lib.silent) return;
  for (size_t i = 0; i < count; i++) {
    int16_t left = int16_t(samples[i] & 0xFFFF), right = int16_t(samples[i] >> 16);
    // The mix is added to what the caller already has there: 20000 plus 0.5 of full scale is
    // 36384, stored as 32767.
    int16_t l = saturate(left + lib.mix[i * 2] * 32768.0f);
    int16_t r = saturate(right + lib.mix[i * 2 + 1] * 32768.0f);
    // Going through uint16_t keeps a negative left sample from spreading its sign bits over the
    // right one.
    samples[i] = uint16_t(l) | uint32_t(uint16_t(r)) << 16;
  }
}
