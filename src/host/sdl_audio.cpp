// Host sound on an SDL audio device: the frames' samples go into a ring that the device's
// callback drains one period at a time; playback runs from the first queued frame after
// opening or a restart. Between two periods the device's position is estimated from the
// time the last one was taken, so that a producer waiting for room sleeps to the moment
// the queue falls to its limit instead of being woken by every period.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/console.h"
#include "host/sdl_window.h"

namespace {

class SdlAudio final : public HostAudio {
 public:
  int open(unsigned rate, unsigned period) override {
    close();
    SDL_AudioSpec want{}, have{};
    want.freq = int(rate);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = uint16_t(std::clamp(period, 64u, 8192u));
    want.callback = &SdlAudio::fill;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
    if (!device_) {
      sdl_failed("SDL_OpenAudioDevice()");
      return 0;
    }
    rate_ = unsigned(have.freq);
    period_bytes_ = unsigned(have.samples) * 4;
    // A second of sound, a power of two for the ring's wrap.
    size_t capacity = 1;
    while (capacity < size_t(rate_) * 4) capacity *= 2;
    ring_.assign(capacity, 0);
    written_.store(0);
    read_.store(0);
    last_sample_ = 0;
    stats_ = AudioStats{};
    callbacks_ = 0;
    callback_ns_ = 0;
    playing_ = false;
    stopped_ = false;
    return 1;
  }

  void queue(const void* samples, unsigned bytes) override {
    if (!device_) return;
    uint64_t written = written_.load(std::memory_order_relaxed);
    size_t room = ring_.size() - size_t(written - read_.load(std::memory_order_acquire));
    bytes = std::min<unsigned>(bytes & ~3u, unsigned(room));  // a full ring drops the rest
    const uint8_t* from = static_cast<const uint8_t*>(samples);
    size_t at = size_t(written & (ring_.size() - 1));
    size_t first = std::min<size_t>(bytes, ring_.size() - at);
    memcpy(ring_.data() + at, from, first);
    memcpy(ring_.data(), from + first, bytes - first);
    written_.store(written + bytes, std::memory_order_release);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      note_latency();
    }
    if (!playing_ && !stopped_) {
      SDL_PauseAudioDevice(device_, 0);
      playing_ = true;
    }
  }

  unsigned queued_bytes() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending();
  }

  unsigned wait_queued(unsigned limit, unsigned timeout_ms) override {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(mutex_);
    Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (playing_ && pending() > limit && Clock::now() < end) {
      // A device keeping pace takes the queue to the limit at a time the rate tells; one
      // that is late (or has not started) is waited for.
      uint64_t ring = ring_bytes();
      uint64_t due = callbacks_ ? callback_ns_ + ((ring - limit) / 4 * 1000000000 + rate_ - 1) / rate_ : 0;
      if (due > host_time_ns()) {
        changed_.wait_until(lock, std::min(end, Clock::time_point(std::chrono::nanoseconds(due))));
      } else {
        uint64_t taken = callbacks_;
        take_waiter_ = true;
        changed_.wait_until(lock, end, [&] { return !playing_ || callbacks_ != taken; });
        take_waiter_ = false;
      }
    }
    return pending();
  }

  unsigned period_bytes() const override { return period_bytes_; }
  AudioStats stats() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return stats_;
  }

  void stop() override {
    if (!device_) return;
    SDL_PauseAudioDevice(device_, 1);
    SDL_LockAudioDevice(device_);
    read_.store(written_.load());
    SDL_UnlockAudioDevice(device_);
    playing_ = false;
    stopped_ = true;
  }

  void restart() override { stopped_ = false; }

  void close() override {
    if (device_) SDL_CloseAudioDevice(device_);
    device_ = 0;
    playing_ = false;
  }

  bool is_open() const override { return device_ != 0; }

  // Plays even while the output is stopped (a dialog): the ring holds nothing then.
  void tone(unsigned hz, unsigned ms) override {
    if (!device_ || !hz) return;
    std::vector<int16_t> samples(size_t(rate_) * ms / 1000 * 2);
    unsigned half = rate_ / hz / 2 ? rate_ / hz / 2 : 1;
    for (size_t i = 0; i < samples.size() / 2; i++) samples[2 * i] = samples[2 * i + 1] = (i / half) & 1 ? 6000 : -6000;
    bool was_stopped = stopped_;
    stopped_ = false;
    queue(samples.data(), unsigned(samples.size() * sizeof samples[0]));
    stopped_ = was_stopped;
  }

 private:
  // Called on SDL's audio thread for each period the device takes: copies from the ring;
  // what the ring lacks is the last sample held (an underrun).
  static void fill(void* self, Uint8* stream, int length) {
    static_cast<SdlAudio*>(self)->drain(stream, unsigned(length));
  }

  void drain(Uint8* stream, unsigned length) {
    uint64_t read = read_.load(std::memory_order_relaxed);
    unsigned have = unsigned(std::min<uint64_t>(written_.load(std::memory_order_acquire) - read, length));
    size_t at = size_t(read & (ring_.size() - 1));
    size_t first = std::min<size_t>(have, ring_.size() - at);
    memcpy(stream, ring_.data() + at, first);
    memcpy(stream + first, ring_.data(), have - first);
    if (have >= 4) memcpy(&last_sample_, stream + have - 4, 4);
    for (unsigned i = have; i + 4 <= length; i += 4) memcpy(stream + i, &last_sample_, 4);
    bool wake;
    {
      // The period and its time change together for pending().
      std::lock_guard<std::mutex> lock(mutex_);
      read_.store(read + have, std::memory_order_release);
      if (have < length && callbacks_) stats_.underruns++;
      callbacks_++;
      callback_ns_ = host_time_ns();
      wake = take_waiter_;
    }
    if (wake) changed_.notify_one();  // only a producer that waits for this period
  }

  // With the mutex held: bytes in the ring, and those less what the device has played of
  // the period it took last (at most that period, however late the next one is taken).
  uint64_t ring_bytes() const {
    return written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire);
  }
  unsigned pending() const {
    if (!device_) return 0;
    uint64_t ring = ring_bytes();
    if (!playing_ || !callbacks_) return unsigned(ring);
    uint64_t played = (host_time_ns() - callback_ns_) * rate_ / 1000000000 * 4;
    return unsigned(ring - std::min({ring, played, uint64_t(period_bytes_)}));
  }

  // With the mutex held, after a block is queued: how long until its last sample plays,
  // taking the sample playing now as the one the device has taken last, less its period,
  // advanced by the time since it took it.
  void note_latency() {
    if (!playing_ || !callbacks_) return;
    double rate = rate_;
    double taken = double(read_.load(std::memory_order_relaxed)) / 4;
    double period = double(period_bytes_) / 4;
    double since = double(host_time_ns() - callback_ns_) * 1e-9 * rate;
    double playing = taken - period + std::min(since, period);
    double ms = (double(written_.load(std::memory_order_relaxed)) / 4 - playing) * 1000 / rate;
    stats_.blocks++;
    stats_.latency_sum_ms += ms;
    stats_.latency_max_ms = std::max(stats_.latency_max_ms, ms);
  }

  SDL_AudioDeviceID device_ = 0;
  unsigned rate_ = 0, period_bytes_ = 0;
  std::vector<uint8_t> ring_;
  std::atomic<uint64_t> written_{0};  // bytes queued since opening
  std::atomic<uint64_t> read_{0};     // bytes the device has taken
  uint32_t last_sample_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  AudioStats stats_;
  uint64_t callbacks_ = 0, callback_ns_ = 0;
  bool take_waiter_ = false;  // a producer waits for the next period taken (under the mutex)
  bool playing_ = false;
  bool stopped_ = false;
};

SdlAudio audio_impl;

}  // namespace

HostAudio& sdl_audio = audio_impl;
