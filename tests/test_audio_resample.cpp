// The audio library's resampling: sample streams at another rate than the output's, measured
// in the frequency domain.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "sound/audio.h"

namespace {

using Complex = std::complex<double>;

void fft(std::vector<Complex>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; i++) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const Complex step = std::polar(1.0, -2 * M_PI / double(len));
    for (size_t i = 0; i < n; i += len) {
      Complex w = 1;
      for (size_t k = 0; k < len / 2; k++, w *= step) {
        Complex u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// The power spectrum of `n` samples of `signal` from `start` (n a power of two), under a
// Blackman-Harris window (side lobes below -92 dB): bins 0 .. n/2 - 1.
std::vector<double> spectrum(const std::vector<double>& signal, size_t start, size_t n) {
  std::vector<Complex> a(n);
  for (size_t i = 0; i < n; i++) {
    double x = 2 * M_PI * double(i) / double(n - 1);
    double w = 0.35875 - 0.48829 * cos(x) + 0.14128 * cos(2 * x) - 0.01168 * cos(3 * x);
    a[i] = signal[start + i] * w;
  }
  fft(a);
  std::vector<double> power(n / 2);
  for (size_t k = 0; k < n / 2; k++) power[k] = std::norm(a[k]);
  return power;
}

// The share of the energy at `from_hz` and above in 65536 samples from the middle of
// `signal`, in dB.
double energy_above_db(const std::vector<double>& signal, double rate, double from_hz) {
  const size_t n = 65536;
  std::vector<double> power = spectrum(signal, (signal.size() - n) / 2, n);
  double total = 0, above = 0;
  for (size_t k = 1; k < n / 2; k++) {
    total += power[k];
    if (double(k) * rate / double(n) >= from_hz) above += power[k];
  }
  return 10 * log10(above / total);
}

// The frequency of the strongest bin in 8192 samples from the middle of `signal`.
double peak_hz(const std::vector<double>& signal, double rate) {
  const size_t n = 8192;
  std::vector<double> power = spectrum(signal, (signal.size() - n) / 2, n);
  size_t best = 4;  // above the window's spread of the offset
  for (size_t k = best; k < n / 2; k++)
    if (power[k] > power[best]) best = k;
  return double(best) * rate / double(n);
}

// A linear sweep from 20 Hz to 10 kHz over two seconds, as 32-bit float samples.
struct Sweep {
  double rate;
  size_t next = 0;
  size_t length;
};

uint32_t sweep_proc(void* buffer, uint32_t bytes, void* user) {
  auto* s = static_cast<Sweep*>(user);
  auto* out = static_cast<float*>(buffer);
  const double f0 = 20, f1 = 10000, seconds = double(s->length) / s->rate;
  uint32_t n = 0;
  for (; n < bytes / 4 && s->next < s->length; n++, s->next++) {
    double t = double(s->next) / s->rate;
    out[n] = float(0.5 * sin(2 * M_PI * (f0 * t + (f1 - f0) * t * t / (2 * seconds))));
  }
  return n * 4 | (s->next == s->length ? AUDIO_STREAM_END : 0);
}

// A sine of `hz` at `rate` lasting `length` frames, riding on an offset so that no output
// sample of it is 0 (stalled output frames are).
struct Tone {
  double rate, hz;
  size_t length;
  size_t next = 0;
  bool late = false;  // no data this time: the stream stalls
};

uint32_t tone_proc(void* buffer, uint32_t bytes, void* user) {
  auto* s = static_cast<Tone*>(user);
  if (s->late) return 0;
  auto* out = static_cast<float*>(buffer);
  uint32_t n = 0;
  for (; n < bytes / 4 && s->next < s->length; n++, s->next++)
    out[n] = float(0.4 + 0.25 * sin(2 * M_PI * s->hz * double(s->next) / s->rate));
  return n * 4 | (s->next == s->length ? AUDIO_STREAM_END : 0);
}

class AudioResample : public ::testing::Test {
 protected:
  void SetUp() override { audio_free(); }
  void TearDown() override { audio_free(); }
  // The left channel of `frames` mixed output frames, in frames of 882 as the emulator mixes.
  static std::vector<double> mix_left(size_t frames) {
    std::vector<double> left;
    std::vector<uint32_t> block;
    while (left.size() < frames) {
      block.assign(std::min<size_t>(882, frames - left.size()), 0u);
      audio_mix(block.data(), block.size());
      for (uint32_t w : block) left.push_back(int16_t(w & 0xFFFF) / 32768.0);
    }
    return left;
  }
};

TEST_F(AudioResample, SweptSineAt22kHzHasNoImagesAt44kHz) {
  ASSERT_TRUE(audio_init(AUDIO_DEVICE_DEFAULT, 44100));
  Sweep sweep{22050, 0, 44100};
  AudioHandle h = audio_stream_create(22050, 1, AUDIO_FLOAT, sweep_proc, &sweep);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(audio_channel_play(h, 0));
  std::vector<double> out = mix_left(88200);
  // Everything the sweep holds lies below 10 kHz; above the source's Nyquist frequency the
  // output has only images of it (and the 16-bit output's rounding, near -95 dB).
  double images = energy_above_db(out, 44100, 11025);
  EXPECT_LT(images, -80.0);
}

// Sources at several rates, some played faster by the frequency attribute: the tone keeps
// its pitch scaled by the playing speed, the stream lasts as long as it should, and the
// position follows what has been heard.
TEST_F(AudioResample, PitchLengthAndPositionFollowTheRates) {
  struct Case {
    double rate, frequency;  // the source's rate; the frequency attribute (0: none)
    uint32_t output;
  };
  const Case cases[] = {
      {22050, 0, 44100}, {11025, 0, 44100}, {48000, 0, 44100}, {22050, 44100, 44100},
      {11025, 30000, 48000}, {44100, 0, 22050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz at " << c.frequency << " to " << c.output);
    ASSERT_TRUE(audio_init(AUDIO_DEVICE_DEFAULT, c.output));
    Tone tone{c.rate, 400, size_t(c.rate)};  // one second at the source's own rate
    AudioHandle h = audio_stream_create(uint32_t(c.rate), 1, AUDIO_FLOAT, tone_proc, &tone);
    ASSERT_NE(h, 0u);
    if (c.frequency) ASSERT_TRUE(audio_channel_set_attribute(h, AUDIO_ATTR_FREQUENCY, float(c.frequency)));
    ASSERT_TRUE(audio_channel_play(h, 0));
    const double speed = c.frequency ? c.frequency / c.rate : 1.0;
    const size_t half = size_t(c.output / speed / 2);
    std::vector<double> out = mix_left(half);
    EXPECT_NEAR(audio_channel_get_position_seconds(h), 0.5, 0.001) << "the source's time";
    EXPECT_EQ(audio_channel_is_active(h), AUDIO_PLAYING);
    EXPECT_NEAR(peak_hz(out, c.output), 400 * speed, 2.0 * c.output / 8192);
    size_t heard = half;
    while (audio_channel_is_active(h) == AUDIO_PLAYING && heard < 4 * half) {
      for (double v : mix_left(882)) heard += v != 0;
    }
    EXPECT_EQ(audio_channel_is_active(h), AUDIO_STOPPED);
    EXPECT_NEAR(double(heard), 2.0 * double(half), 4.0) << "all the source, once";
    audio_free();
  }
}

// A change of rate while playing: the frames the resampler held are played at the old rate,
// then the rest at the new one; the whole source is heard once.
TEST_F(AudioResample, RateChangeWhilePlayingLosesNothing) {
  ASSERT_TRUE(audio_init(AUDIO_DEVICE_DEFAULT, 44100));
  Tone tone{22050, 400, 22050};
  AudioHandle h = audio_stream_create(22050, 1, AUDIO_FLOAT, tone_proc, &tone);
  ASSERT_TRUE(audio_channel_play(h, 0));
  std::vector<double> first = mix_left(22050);
  EXPECT_NEAR(peak_hz(first, 44100), 400, 11);
  ASSERT_TRUE(audio_channel_set_attribute(h, AUDIO_ATTR_FREQUENCY, 44100));
  size_t heard = first.size();
  std::vector<double> second;
  while (audio_channel_is_active(h) == AUDIO_PLAYING && heard < 60000) {
    for (double v : mix_left(882)) {
      if (v == 0) continue;
      heard++;
      second.push_back(v);
    }
  }
  EXPECT_EQ(audio_channel_is_active(h), AUDIO_STOPPED);
  EXPECT_NEAR(audio_channel_get_position_seconds(h), 1.0, 0.0005);
  second.erase(second.begin(), second.begin() + 2000);  // the held frames at the old rate
  EXPECT_NEAR(peak_hz(second, 44100), 800, 11);
  // Between all at the old rate and all from the change on at the new one.
  EXPECT_GT(heard, 22050u + 11025u);
  EXPECT_LT(heard, 22050u + 13000u);
}

// The resampler waits out a late source: the output is the same as without the stalls.
TEST_F(AudioResample, StallsLoseNothing) {
  int stalls = 0;
  auto play = [&](int late_every) {
    audio_free();
    EXPECT_TRUE(audio_init(AUDIO_DEVICE_DEFAULT, 44100));
    Tone tone{22050, 1234, 11025};
    AudioHandle h = audio_stream_create(22050, 1, AUDIO_FLOAT, tone_proc, &tone);
    EXPECT_TRUE(audio_channel_play(h, 0));
    std::vector<double> heard;
    for (int round = 0; audio_channel_is_active(h) != AUDIO_STOPPED && round < 200; round++) {
      tone.late = late_every && round % late_every == 1;
      for (double v : AudioResample::mix_left(700))
        if (v != 0) heard.push_back(v);
      stalls += audio_channel_is_active(h) == AUDIO_STALLED;
    }
    return heard;
  };
  std::vector<double> steady = play(0);
  EXPECT_EQ(stalls, 0);
  std::vector<double> stalled = play(3);
  EXPECT_GT(stalls, 3);
  ASSERT_NEAR(double(steady.size()), 22050, 4);
  ASSERT_EQ(stalled.size(), steady.size());
  for (size_t i = 0; i < steady.size(); i++) ASSERT_EQ(stalled[i], steady[i]) << i;
}

}  // namespace
