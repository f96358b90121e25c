// The emulation window: an SDL window, its renderer and a streaming texture of the picture.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "host/console.h"
#include "host/sdl_window.h"

SdlWindow sdl;

int sdl_failed(const char* call) {
  con_print(CON_BRIGHT_RED, "%s: %s\n", call, SDL_GetError());
  return 0;
}

namespace {

Uint32 texture_format(uint8_t format) {
  switch (format) {
    case HOST_PIX_565: return SDL_PIXELFORMAT_RGB565;
    case HOST_PIX_555: return SDL_PIXELFORMAT_RGB555;
    case HOST_PIX_YUY2: return SDL_PIXELFORMAT_YUY2;
  }
  return SDL_PIXELFORMAT_RGB888;  // 32 bits, and 8 bits expanded through the palette
}

class SdlDisplay final : public HostDisplay {
 public:
  int set_mode(const DisplayMode& requested) override {
    DisplayMode m = requested;
    if (m.width <= 0 || m.height <= 0 || m.format > HOST_PIX_32 ||
        (m.format == HOST_PIX_YUY2 && m.width % 2)) {
      con_error("invalid picture %d x %d in format %d", m.width, m.height, m.format);
      return 0;
    }
    if (m.scale < 1) m.scale = 1;
    if (m.scale > 4) m.scale = 4;
    if (!sdl.window && !create(m)) return 0;
    Uint32 full = m.full_screen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0;
    bool was_full = SDL_GetWindowFlags(sdl.window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (was_full != m.full_screen) {
      // Without a window manager the full-screen request alone leaves the window as it is:
      // it is first made borderless and as large as the display itself.
      if (m.full_screen) cover_display();
      if (SDL_SetWindowFullscreen(sdl.window, full) != 0)
        return sdl_failed("SDL_SetWindowFullscreen()");
      if (!m.full_screen) {
        SDL_SetWindowBordered(sdl.window, SDL_TRUE);
        SDL_SetWindowSize(sdl.window, m.width * m.scale, m.height * m.scale);
        SDL_SetWindowPosition(sdl.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      }
    }
    if (!m.full_screen && (m.width != mode_.width || m.height != mode_.height ||
                           m.scale != mode_.scale || !texture_ok_)) {
      SDL_RestoreWindow(sdl.window);
      SDL_SetWindowSize(sdl.window, m.width * m.scale, m.height * m.scale);
    }
    if (SDL_RenderSetVSync(sdl.renderer, m.vsync ? 1 : 0) != 0 && m.vsync)
      con_warning("warning: vsync not available: %s\n", SDL_GetError());
    if (!texture_ok_ || m.width != mode_.width || m.height != mode_.height ||
        m.format != mode_.format) {
      if (sdl.texture) SDL_DestroyTexture(sdl.texture);
      sdl.texture = SDL_CreateTexture(sdl.renderer, texture_format(m.format),
                                      SDL_TEXTUREACCESS_STREAMING, m.width, m.height);
      texture_ok_ = sdl.texture != nullptr;
      if (!sdl.texture) return sdl_failed("SDL_CreateTexture()");
      indexed_.assign(m.format == HOST_PIX_8 ? size_t(m.width) * m.height : 0, 0);
      clear_texture(m);
    }
    mode_ = m;
    return 1;
  }

  FrameSurface lock_frame() override {
    FrameSurface s{nullptr, 0, mode_.width, mode_.height, host_format_bpp(mode_.format)};
    if (!sdl.texture || sdl.minimised) return s;
    if (mode_.format == HOST_PIX_8) {
      s.pixels = indexed_.data();
      s.pitch = mode_.width;
      return s;
    }
    void* pixels;
    int pitch;
    if (SDL_LockTexture(sdl.texture, nullptr, &pixels, &pitch) != 0) {
      sdl_failed("SDL_LockTexture()");
      return s;
    }
    locked_ = true;
    s.pixels = static_cast<uint8_t*>(pixels);
    s.pitch = pitch;
    return s;
  }

  void present_frame() override {
    if (!sdl.texture) return;
    if (locked_) {
      SDL_UnlockTexture(sdl.texture);
      locked_ = false;
    } else if (mode_.format == HOST_PIX_8 && !sdl.minimised) {
      expand_indexed();
    }
    if (sdl.minimised) return;
    sdl_draw_picture();
    SDL_RenderPresent(sdl.renderer);
    hide_idle_pointer();
  }

  void set_palette(const uint32_t colors[256]) override { memcpy(palette_, colors, sizeof palette_); }

  void set_title(const char* title) override {
    title_ = title;
    if (sdl.window) SDL_SetWindowTitle(sdl.window, title);
  }
  bool window_position(int& x, int& y) const override {
    if (!sdl.window || mode_.full_screen) return false;
    SDL_GetWindowPosition(sdl.window, &x, &y);
    return true;
  }
  void move_window(int x, int y) override {
    if (sdl.window && !mode_.full_screen) SDL_SetWindowPosition(sdl.window, x, y);
  }
  int set_window_scale(int n) override {
    if (mode_.full_screen || !sdl.window) return 0;
    if (n == 0) {
      SDL_MaximizeWindow(sdl.window);
      return 1;
    }
    if (n < 1 || n > 4) return 0;
    SDL_RestoreWindow(sdl.window);
    SDL_SetWindowSize(sdl.window, mode_.width * n, mode_.height * n);
    mode_.scale = n;
    return 1;
  }

  void lock_mouse(bool on) override {
    if (!sdl.window) return;
    if (SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) != 0 && on) {
      sdl_failed("SDL_SetRelativeMouseMode()");
      return;
    }
    sdl.mouse_locked = on;
  }
  bool mouse_locked() const override { return sdl.mouse_locked; }
  bool active() const override { return sdl.active; }
  bool minimised() const override { return sdl.minimised; }
  const DisplayMode& mode() const override { return mode_; }

  void release() {
    if (sdl.texture) SDL_DestroyTexture(sdl.texture);
    if (sdl.renderer) SDL_DestroyRenderer(sdl.renderer);
    if (sdl.window) SDL_DestroyWindow(sdl.window);
    sdl.texture = nullptr;
    sdl.renderer = nullptr;
    sdl.window = nullptr;
    texture_ok_ = false;
  }

 private:
  // The pointer resting over the picture for 2 s goes out of the way until it moves.
  void hide_idle_pointer() {
    constexpr uint64_t IDLE_US = 2000000;
    if (sdl.pointer_hidden || sdl.mouse_locked || SDL_GetMouseFocus() != sdl.window) return;
    if (host_time_us() - sdl.pointer_moved < IDLE_US) return;
    SDL_ShowCursor(SDL_DISABLE);
    sdl.pointer_hidden = true;
  }

  void cover_display() {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(sdl.window), &bounds) != 0) return;
    SDL_SetWindowBordered(sdl.window, SDL_FALSE);
    SDL_SetWindowPosition(sdl.window, bounds.x, bounds.y);
    SDL_SetWindowSize(sdl.window, bounds.w, bounds.h);
  }

  int create(const DisplayMode& m) {
    // Shown once the renderer is made: a renderer may recreate the window it is given.
    // Created windowed: set_mode() makes it full screen, covering the display.
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    sdl.window = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  m.width * m.scale, m.height * m.scale, flags);
    if (!sdl.window) return sdl_failed("SDL_CreateWindow()");
    sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_ACCELERATED |
                                      (m.vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
    if (!sdl.renderer) sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_SOFTWARE);
    if (!sdl.renderer) {
      sdl_failed("SDL_CreateRenderer()");
      release();
      return 0;
    }
    SDL_ShowWindow(sdl.window);
    SDL_RendererInfo info;
    SDL_GetRendererInfo(sdl.renderer, &info);
    con_print(CON_WHITE, "gfx: ");
    con_print(CON_CYAN, "%s, %s renderer\n", SDL_GetCurrentVideoDriver(), info.name);
    sdl.active = true;
    sdl.minimised = false;
    sdl_joystick_open();
    return 1;
  }

  void clear_texture(const DisplayMode& m) {
    void* pixels;
    int pitch;
    if (SDL_LockTexture(sdl.texture, nullptr, &pixels, &pitch) != 0) return;
    if (m.format == HOST_PIX_YUY2) {
      // Black in Y U Y V.
      for (size_t i = 0; i + 1 < size_t(pitch) * m.height; i += 2) {
        static_cast<uint8_t*>(pixels)[i] = 0x10;
        static_cast<uint8_t*>(pixels)[i + 1] = 0x80;
      }
    } else {
      memset(pixels, 0, size_t(pitch) * m.height);
    }
    SDL_UnlockTexture(sdl.texture);
  }

  void expand_indexed() {
    void* pixels;
    int pitch;
    if (SDL_LockTexture(sdl.texture, nullptr, &pixels, &pitch) != 0) {
      sdl_failed("SDL_LockTexture()");
      return;
    }
    for (int y = 0; y < mode_.height; y++) {
      const uint8_t* src = indexed_.data() + size_t(y) * mode_.width;
      uint32_t* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + size_t(y) * pitch);
      for (int x = 0; x < mode_.width; x++) dst[x] = palette_[src[x]];
    }
    SDL_UnlockTexture(sdl.texture);
  }

  DisplayMode mode_;
  std::string title_ = "VelmorTrisko";  // also for the window made later
  bool texture_ok_ = false;
  bool locked_ = false;
  std::vector<uint8_t> indexed_;
  uint32_t palette_[256] = {};
};

SdlDisplay display_impl;

}  // namespace

HostDisplay& sdl_display = display_impl;

void sdl_display_close() { display_impl.release(); }

void sdl_draw_picture() {
  SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, 255);
  SDL_RenderClear(sdl.renderer);
  if (!sdl.texture) return;
  const DisplayMode& m = display_impl.mode();
  int out_w, out_h;
  if (SDL_GetRendererOutputSize(sdl.renderer, &out_w, &out_h) != 0) return;
  // The largest whole multiple of the picture that fits, centred; a client area smaller
  // than the picture shrinks it keeping the proportions.
  int factor = std::min(out_w / m.width, out_h / m.height);
  SDL_Rect dest;
  if (factor >= 1) {
    dest.w = m.width * factor;
    dest.h = m.height * factor;
  } else if (out_w * m.height < out_h * m.width) {
    dest.w = out_w;
    dest.h = out_w * m.height / m.width;
  } else {
    dest.h = out_h;
    dest.w = out_h * m.width / m.height;
  }
  dest.x = (out_w - dest.w) / 2;
  dest.y = (out_h - dest.h) / 2;
  SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, &dest);
}

void sdl_show_pointer() {
  if (!sdl.pointer_hidden) return;
  SDL_ShowCursor(SDL_ENABLE);
  sdl.pointer_hidden = false;
}

void sdl_window_event(const SDL_WindowEvent& event) {
  switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      sdl.active = true;
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      sdl.active = false;
      if (sdl.mouse_locked) display_impl.lock_mouse(false);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      sdl.minimised = true;
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_MAXIMIZED:
      sdl.minimised = false;
      break;
  }
}
