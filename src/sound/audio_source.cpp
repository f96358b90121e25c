// The audio library's decoders: modules (libopenmpt), sound files (libsndfile), MP3 byte
// streams (libmpg123 on a thread of their own) and sample callbacks.
#include "sound/audio_source.h"

#include <libopenmpt/libopenmpt.h>
#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

// Decoded MP3 frames travel from the decoding thread to the mixer through this ring.
struct Mp3Decoder {
  AudioFileProcs procs{};
  void* user = nullptr;
  mpg123_handle* handle = nullptr;
  std::thread thread;
  std::mutex lock;
  // Only the decoding thread waits here, for room in the ring. The mixer never waits for data: it
  // takes what is there and returns short.
  std::condition_variable space;
  std::vector<float> ring;  // stereo frames
  // Both count stereo frames, not floats, and change only under `lock`. The write position is
  // derived as (head + count) % capacity, so full and empty rings stay distinguishable.
  size_t head = 0, count = 0;
  // Stays 0 until the decoder has reported its first format.
  std::atomic<uint32_t> rate{0};
  std::atomic<bool> quit{false}, finished{false};
};

// At 44100 Hz this is about 0.37 s of sound.
static constexpr size_t MP3_RING_FRAMES = 16384;

// Blocks until all `n` frames are stored or the stream is being freed, in which case the rest is
// dropped. The lock is taken anew for each chunk, so the mixer can drain the ring between chunks.
static void mp3_push(Mp3Decoder& d, const float* frames, size_t n) {
  const size_t cap = d.ring.size() / 2;
  while (n) {
    std::unique_lock<std::mutex> hold(d.lock);
    d.space.wait(hold, [&] { return d.count < cap || d.quit; });
    if (d.quit) return;
    size_t tail = (d.head + d.count) % cap;
    // A chunk stops at the end of the input, of the free space or of the array. With head 16000,
    // count 300 and n 1152, tail is 16300: 84 frames go in up to the end of the array, and the
    // next pass writes the other 1068 from index 0.
    size_t chunk = std::min({n, cap - d.count, cap - tail});
    std::memcpy(&d.ring[tail * 2], frames, chunk * 2 * sizeof(float));
    d.count += chunk;
    frames += chunk * 2;
    n -= chunk;
  }
}

static void mp3_thread(Mp3Decoder* d) {
  uint8_t input[4096];
  float output[4608];
  while (!d->quit) {
    uint32_t got = d->procs.read(input, sizeof input, d->user);
    // `quit` is tested again because `read` may have blocked while the stream was being freed.
    if (!got || d->quit) break;
    if (mpg123_feed(d->handle, input, got) != MPG123_OK) break;
    // One feed can yield several blocks of output, so it is drained until the decoder asks for
    // more input.
    for (;;) {
      size_t bytes = 0;
      int ret = mpg123_read(d->handle, output, sizeof output, &bytes);
      if (ret == MPG123_NEW_FORMAT) {
        long rate;
        int channels, encoding;
        mpg123_getformat(d->handle, &rate, &channels, &encoding);
        d->rate = uint32_t(rate);
      }
      // Dividing by two floats relies on the forced stereo and float output set in
      // source_open_mp3.
      if (bytes) mp3_push(*d, output, bytes / (2 * sizeof(float)));
      // Damaged data is skipped: the decoder finds the next frame by itself.
      if (ret == MPG123_NEED_MORE || ret == MPG123_DONE || d->quit) break;
      if (ret != MPG123_OK && ret != MPG123_NEW_FORMAT && !bytes) break;
    }
  }
  // Set after the last push, so a reader that sees it and an empty ring knows that nothing more
  // will come.
  d->finished = true;
  d->procs.close(d->user);
}

// On failure `ch` is left untouched and `close` is not called. On success the channel owns the
// decoder until source_release.
int source_open_mp3(AudioChannel& ch, const AudioFileProcs& procs, void* user) {
  if (!procs.read || !procs.close) return AUDIO_ERROR_PARAMETER;
  int err = MPG123_OK;
  mpg123_handle* handle = mpg123_new(nullptr, &err);
  if (!handle) return AUDIO_ERROR_MEMORY;
  mpg123_param(handle, MPG123_FLAGS, MPG123_FORCE_STEREO | MPG123_FORCE_FLOAT | MPG123_QUIET, 0);
  if (mpg123_open_feed(handle) != MPG123_OK) {
    mpg123_delete(handle);
    return AUDIO_ERROR_FORMAT;
  }
  auto* d = new Mp3Decoder;
  d->procs = procs;
  d->user = user;
  d->handle = handle;
  d->ring.assign(MP3_RING_FRAMES * 2, 0.0f);
  try {
    d->thread = std::thread(mp3_thread, d);
  } catch (...) {
    mpg123_delete(handle);
    delete d;
    return AUDIO_ERROR_THREAD;
  }
  ch.kind = SOURCE_MP3;
  ch.mp3 = d;
  return AUDIO_OK;
}

static size_t mp3_decode(AudioChannel& ch, float* out, size_t frames) {
  Mp3Decoder& d = *ch.mp3;
  ch.rate = d.rate;
  std::lock_guard<std::mutex> hold(d.lock);
  const size_t cap = d.ring.size() / 2;
  size_t n = std::min(frames, d.count), done = 0;
  while (done < n) {
    size_t chunk = std::min(n - done, cap - d.head);
    std::memcpy(out + done * 2, &d.ring[d.head * 2], chunk * 2 * sizeof(float));
    d.head = (d.head + chunk) % cap;
    d.count -= chunk;
    done += chunk;
  }
  // Room has been made, so a decoding thread waiting in mp3_push can go on.
  if (done) d.space.notify_one();
  // An empty ring alone is only a stall; the stream has ended once the thread has finished as
  // well.
  if (d.count == 0 && done < frames && d.finished) ch.source_ended = true;
  return done;
}

int source_open_music(AudioChannel& ch, const void* data, size_t length) {
  int error = 0;
  openmpt_module* mod = openmpt_module_create_from_memory2(data, length, openmpt_log_func_silent, nullptr, nullptr,
                                                           nullptr, &error, nullptr, nullptr);
  if (!mod) return AUDIO_ERROR_FILEFORM;
  ch.kind = SOURCE_MUSIC;
  ch.module = mod;
  return AUDIO_OK;
}

int source_open_file(AudioChannel& ch, const char* path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path, SFM_READ, &info);
  if (!file) {
    // Opening the file plainly tells a file that can't be opened from one whose format libsndfile
    // rejects.
    FILE* probe = std::fopen(path, "rb");
    if (!probe) return AUDIO_ERROR_FILEOPEN;
    std::fclose(probe);
    return AUDIO_ERROR_FILEFORM;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    sf_close(file);
    return AUDIO_ERROR_FORMAT;
  }
  std::vector<float> frame(size_t(info.channels) * 1024);
  ch.pcm.clear();
  // The frame count from the header only sizes the reservation; the loop below reads until the
  // library returns nothing.
  if (info.frames > 0) ch.pcm.reserve(size_t(info.frames) * 2);
  for (;;) {
    sf_count_t got = sf_readf_float(file, frame.data(), 1024);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; i++) {
      const float* f = &frame[size_t(i) * info.channels];
      ch.pcm.push_back(f[0]);
      // Mono is doubled to both sides, and channels beyond the second are dropped.
      ch.pcm.push_back(info.channels > 1 ? f[1] : f[0]);
    }
  }
  sf_close(file);
  ch.kind = SOURCE_FILE;
  ch.rate = uint32_t(info.samplerate);
  ch.pcm_pos = 0;
  return AUDIO_OK;
}

static size_t callback_decode(AudioChannel& ch, float* out, size_t frames) {
  // AUDIO_8BITS wins when AUDIO_FLOAT is set too.
  const uint32_t sample_bytes = ch.flags & AUDIO_8BITS ? 1 : ch.flags & AUDIO_FLOAT ? 4 : 2;
  const uint32_t frame_bytes = sample_bytes * ch.source_channels;
  const size_t want = frames * frame_bytes;
  if (ch.raw.size() < want) ch.raw.resize(want);
  uint32_t got = ch.proc(ch.raw.data(), uint32_t(want), ch.user);
  if (got & AUDIO_STREAM_END) ch.source_ended = true;
  // The count is capped at what was asked, and an incomplete last frame is left out: 10 bytes of
  // 16-bit stereo give 2 frames.
  size_t n = std::min<size_t>(got & ~AUDIO_STREAM_END, want) / frame_bytes;
  for (size_t i = 0; i < n; i++) {
    float s[2] = {0, 0};
    for (uint32_t c = 0; c < ch.source_channels && c < 2; c++) {
      const uint8_t* p = &ch.raw[i * frame_bytes + c * sample_bytes];
      if (sample_bytes == 1) {
        // Unsigned samples are centred on 128: 0 becomes -1.0, 128 becomes 0 and 255 about 0.992.
        s[c] = (int(p[0]) - 128) / 128.0f;
      } else if (sample_bytes == 2) {
        int16_t v;
        std::memcpy(&v, p, 2);
        s[c] = v / 32768.0f;
      } else {
        std::memcpy(&s[c], p, 4);
      }
    }
    out[i * 2] = s[0];
    out[i * 2 + 1] = ch.source_channels > 1 ? s[1] : s[0];
  }
  return n;
}

size_t source_decode(AudioChannel& ch, float* out, size_t frames) {
  switch (ch.kind) {
    case SOURCE_MUSIC: {
      size_t n = openmpt_module_read_interleaved_float_stereo(ch.module, int32_t(ch.rate), frames, out);
      if (n < frames) ch.source_ended = true;
      return n;
    }
    case SOURCE_CALLBACK:
      return callback_decode(ch, out, frames);
    case SOURCE_MP3:
      return mp3_decode(ch, out, frames);
    case SOURCE_FILE: {
      size_t total = ch.pcm.size() / 2, done = 0;
      while (done < frames) {
        if (ch.pcm_pos >= total) {
          // Without the test for an empty file, a looping one would spin here forever.
          if (!(ch.flags & AUDIO_LOOP) || total == 0) break;
          ch.pcm_pos = 0;
        }
        size_t chunk = std::min(frames - done, total - ch.pcm_pos);
        std::memcpy(out + done * 2, &ch.pcm[ch.pcm_pos * 2], chunk * 2 * sizeof(float));
        ch.pcm_pos += chunk;
        done += chunk;
      }
      if (done < frames) ch.source_ended = true;
      return done;
    }
  }
  return 0;
}

// Callback and MP3 channels are left as they are, and `source_ended` is not cleared for any kind.
void source_rewind(AudioChannel& ch) {
  if (ch.kind == SOURCE_MUSIC) openmpt_module_set_position_seconds(ch.module, 0.0);
  if (ch.kind == SOURCE_FILE) ch.pcm_pos = 0;
}

void source_apply_flags(AudioChannel& ch) {
  if (ch.kind != SOURCE_MUSIC) return;
  openmpt_module_set_repeat_count(ch.module, ch.flags & AUDIO_LOOP ? -1 : 0);
  // Strength -1 is the player's default ramping, 0 switches it off.
  openmpt_module_set_render_param(ch.module, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH,
                                  ch.flags & AUDIO_RAMP ? -1 : 0);
}

void source_release(AudioChannel& ch) {
  if (ch.module) openmpt_module_destroy(ch.module);
  ch.module = nullptr;
  if (ch.mp3) {
    Mp3Decoder* d = ch.mp3;
    {
      std::lock_guard<std::mutex> hold(d->lock);
      // Set under the lock so that mp3_push can't miss the wake-up between testing its condition
      // and going to sleep.
      d->quit = true;
    }
    d->space.notify_all();
    // The thread uses the handle, the ring and the user's callbacks, so it must be over before
    // they go. This waits for a `read` in progress to return, and `close` has been called by the
    // time it is done.
    d->thread.join();
    mpg123_delete(d->handle);
    delete d;
    ch.mp3 = nullptr;
  }
}
