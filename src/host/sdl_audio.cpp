// Host sound on an SDL audio device: each frame's samples are queued; playback runs from
// the first queued frame after opening or a restart.
#include <vector>

#include "host/console.h"
#include "host/sdl_window.h"

namespace {

class SdlAudio final : public HostAudio {
 public:
  int open(unsigned rate) override {
    close();
    SDL_AudioSpec want{}, have{};
    want.freq = int(rate);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device_) {
      sdl_failed("SDL_OpenAudioDevice()");
      return 0;
    }
    playing_ = false;
    stopped_ = false;
    rate_ = unsigned(have.freq);
    return 1;
  }

  void queue(const void* samples, unsigned bytes) override {
    if (!device_) return;
    if (SDL_QueueAudio(device_, samples, bytes) != 0) {
      sdl_failed("SDL_QueueAudio()");
      return;
    }
    if (!playing_ && !stopped_) {
      SDL_PauseAudioDevice(device_, 0);
      playing_ = true;
    }
  }

  unsigned queued_bytes() override { return device_ ? SDL_GetQueuedAudioSize(device_) : 0; }

  void stop() override {
    if (!device_) return;
    SDL_PauseAudioDevice(device_, 1);
    SDL_ClearQueuedAudio(device_);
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

  void tone(unsigned hz, unsigned ms) override {
    if (!device_ || !hz) return;
    std::vector<int16_t> samples(size_t(rate_) * ms / 1000 * 2);
    unsigned half = rate_ / hz / 2 ? rate_ / hz / 2 : 1;
    for (size_t i = 0; i < samples.size() / 2; i++) samples[2 * i] = samples[2 * i + 1] = (i / half) & 1 ? 6000 : -6000;
    SDL_QueueAudio(device_, samples.data(), uint32_t(samples.size() * sizeof samples[0]));
    SDL_PauseAudioDevice(device_, 0);
  }

 private:
  unsigned rate_ = 44100;
  SDL_AudioDeviceID device_ = 0;
  bool playing_ = false;
  bool stopped_ = false;
};

SdlAudio audio_impl;

}  // namespace

HostAudio& sdl_audio = audio_impl;
