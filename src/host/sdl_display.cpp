// The emulation window: an SDL window, its renderer and a streaming texture of the picture.
// The filter draws into a picture of our own; a frame uploads only the rows that changed
// since the last one shown, and a frame that changed nothing is not presented at all.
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

// Where the picture goes in the renderer's output: the largest whole multiple of the
// picture (its rows repeated by stretch_y) that fits, centred; an output smaller than the
// picture shrinks it keeping the proportions.
SDL_Rect picture_rect(const DisplayMode& m) {
  int shown_h = m.height * m.stretch_y;
  int out_w = m.width, out_h = shown_h;
  SDL_GetRendererOutputSize(sdl.renderer, &out_w, &out_h);
  int factor = std::min(out_w / m.width, out_h / shown_h);
  SDL_Rect dest;
  if (factor >= 1) {
    dest.w = m.width * factor;
    dest.h = shown_h * factor;
  } else if (out_w * shown_h < out_h * m.width) {
    dest.w = out_w;
    dest.h = out_w * shown_h / m.width;
  } else {
    dest.h = out_h;
    dest.w = out_h * m.width / shown_h;
  }
  dest.x = (out_w - dest.w) / 2;
  dest.y = (out_h - dest.h) / 2;
  return dest;
}

// Whether the renderer draws through OpenGL on a software rasteriser (as under Xvfb or a
// desktop without a GPU driver): SDL's own software renderer costs far less there.
bool software_gl(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || strncmp(info.name, "opengl", 6)) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  const unsigned char* name = get_string ? get_string(0x1F01) : nullptr;  // GL_RENDERER
  if (!name) return false;
  const char* text = reinterpret_cast<const char*>(name);
  return strstr(text, "llvmpipe") || strstr(text, "softpipe") || strstr(text, "Software Rasterizer") ||
         strstr(text, "SWR");
}

// The software renderer on the window's own surface, not on an accelerated copy of it.
SDL_Renderer* software_renderer(SDL_Window* window) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  return SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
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
    if (m.stretch_y < 1) m.stretch_y = 1;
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
        SDL_SetWindowSize(sdl.window, m.width * m.scale, m.height * m.stretch_y * m.scale);
        SDL_SetWindowPosition(sdl.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
      }
    }
    if (!m.full_screen && (m.width != mode_.width || m.height != mode_.height ||
                           m.scale != mode_.scale || m.stretch_y != mode_.stretch_y || !texture_ok_)) {
      SDL_RestoreWindow(sdl.window);
      SDL_SetWindowSize(sdl.window, m.width * m.scale, m.height * m.stretch_y * m.scale);
    }
    vsync_ = false;
    if (SDL_RenderSetVSync(sdl.renderer, m.vsync ? 1 : 0) == 0) vsync_ = m.vsync;
    else if (m.vsync) con_warning("warning: vsync not available: %s\n", SDL_GetError());
    if (!texture_ok_ || m.width != mode_.width || m.height != mode_.height ||
        m.format != mode_.format) {
      if (sdl.texture) SDL_DestroyTexture(sdl.texture);
      sdl.texture = SDL_CreateTexture(sdl.renderer, texture_format(m.format),
                                      SDL_TEXTUREACCESS_STREAMING, m.width, m.height);
      texture_ok_ = sdl.texture != nullptr;
      if (!sdl.texture) return sdl_failed("SDL_CreateTexture()");
      pitch_ = size_t(m.width) * host_format_bpp(m.format) / 8;
      picture_.assign(pitch_ * m.height, 0);
      if (m.format == HOST_PIX_YUY2)
        for (size_t i = 0; i < picture_.size(); i += 2) picture_[i] = 0x10, picture_[i + 1] = 0x80;  // black
      shown_ = picture_;
      upload_all_ = true;
    }
    mode_ = m;
    redraw_ = true;
    return 1;
  }

  FrameSurface lock_frame() override {
    FrameSurface s{nullptr, 0, mode_.width, mode_.height, host_format_bpp(mode_.format)};
    if (!sdl.texture || sdl.minimised) return s;
    s.pixels = picture_.data();
    s.pitch = int(pitch_);
    return s;
  }

  void present_frame() override {
    hide_idle_pointer();
    if (!sdl.texture || sdl.minimised) return;
    int first = upload_all_ ? 0 : mode_.height, last = upload_all_ ? mode_.height : 0;
    for (int y = 0; !upload_all_ && y < mode_.height; y++) {
      if (memcmp(row(picture_, y), row(shown_, y), pitch_)) {
        first = std::min(first, y);
        last = y + 1;
      }
    }
    // A display that paces the frames by its refresh is presented to every frame.
    if (first >= last && !redraw_ && !vsync_) return;
    if (first < last && !upload(first, last)) return;
    upload_all_ = false;
    if (redraw_ || !keeps_target_) {
      sdl_draw_picture();
    } else if (first < last) {
      // The software renderer draws on the window's surface, which keeps the rest.
      SDL_Rect src{0, first, mode_.width, last - first};
      SDL_Rect dest = picture_rect(mode_);
      int row_h = dest.h / mode_.height;  // output rows per picture row
      if (dest.w % mode_.width == 0 && row_h * mode_.height == dest.h) {
        dest.y += first * row_h;
        dest.h = (last - first) * row_h;
        SDL_RenderCopy(sdl.renderer, sdl.texture, &src, &dest);
      } else {
        sdl_draw_picture();
      }
    }
    redraw_ = false;
    SDL_RenderPresent(sdl.renderer);
  }

  // The next presentation draws the whole window again (it was drawn over or resized).
  void invalidate() { redraw_ = true; }

  int vsync_rate() const override {
    SDL_DisplayMode display;
    if (!vsync_ || !sdl.window || SDL_GetWindowDisplayMode(sdl.window, &display) != 0) return 0;
    return display.refresh_rate;
  }

  void set_palette(const uint32_t colors[256]) override {
    if (memcmp(palette_, colors, sizeof palette_)) upload_all_ = true;
    memcpy(palette_, colors, sizeof palette_);
  }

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
    SDL_SetWindowSize(sdl.window, mode_.width * n, mode_.height * mode_.stretch_y * n);
    mode_.scale = n;
    redraw_ = true;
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
                                  m.width * m.scale, m.height * m.stretch_y * m.scale, flags);
    if (!sdl.window) return sdl_failed("SDL_CreateWindow()");
    sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_ACCELERATED |
                                      (m.vsync ? SDL_RENDERER_PRESENTVSYNC : 0));
    // A renderer the user asked for by SDL_RENDER_DRIVER is kept whatever it draws on.
    if (sdl.renderer && !getenv("SDL_RENDER_DRIVER") && software_gl(sdl.renderer)) {
      SDL_DestroyRenderer(sdl.renderer);
      sdl.renderer = nullptr;
    }
    if (!sdl.renderer) sdl.renderer = software_renderer(sdl.window);
    if (!sdl.renderer) {
      sdl_failed("SDL_CreateRenderer()");
      release();
      return 0;
    }
    SDL_ShowWindow(sdl.window);
    SDL_RendererInfo info;
    SDL_GetRendererInfo(sdl.renderer, &info);
    keeps_target_ = info.flags & SDL_RENDERER_SOFTWARE;
    con_print(CON_WHITE, "gfx: ");
    con_print(CON_CYAN, "%s, %s renderer\n", SDL_GetCurrentVideoDriver(), info.name);
    sdl.active = true;
    sdl.minimised = false;
    sdl_joystick_open();
    return 1;
  }

  uint8_t* row(std::vector<uint8_t>& buffer, int y) { return buffer.data() + size_t(y) * pitch_; }

  // Rows first..last-1 of the picture into the texture (8-bit pictures through the
  // palette), and into the copy of what is shown.
  bool upload(int first, int last) {
    SDL_Rect rect{0, first, mode_.width, last - first};
    if (mode_.format == HOST_PIX_8) {
      void* pixels;
      int pitch;
      if (SDL_LockTexture(sdl.texture, &rect, &pixels, &pitch) != 0) return sdl_failed("SDL_LockTexture()");
      for (int y = first; y < last; y++) {
        const uint8_t* src = row(picture_, y);
        uint32_t* dst = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + size_t(y - first) * pitch);
        for (int x = 0; x < mode_.width; x++) dst[x] = palette_[src[x]];
      }
      SDL_UnlockTexture(sdl.texture);
    } else if (SDL_UpdateTexture(sdl.texture, &rect, row(picture_, first), int(pitch_)) != 0) {
      return sdl_failed("SDL_UpdateTexture()");
    }
    memcpy(row(shown_, first), row(picture_, first), size_t(last - first) * pitch_);
    return true;
  }

  DisplayMode mode_;
  std::string title_ = "VelmorTrisko";  // also for the window made later
  bool texture_ok_ = false;
  bool keeps_target_ = false;  // the renderer draws on the window's surface, kept between frames
  bool vsync_ = false;         // presenting waits for the display's refresh
  bool redraw_ = true;         // the next presentation draws the whole window
  bool upload_all_ = true;     // the next presentation uploads every row
  size_t pitch_ = 0;
  std::vector<uint8_t> picture_;  // what the filter draws
  std::vector<uint8_t> shown_;    // what the texture holds
  uint32_t palette_[256] = {};
};

SdlDisplay display_impl;

}  // namespace

HostDisplay& sdl_display = display_impl;

void sdl_display_close() { display_impl.release(); }

void sdl_draw_picture() {
  SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, 255);
  SDL_RenderClear(sdl.renderer);
  display_impl.invalidate();
  if (!sdl.texture) return;
  SDL_Rect dest = picture_rect(display_impl.mode());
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
      display_impl.invalidate();
      break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      display_impl.invalidate();
      break;
  }
}
