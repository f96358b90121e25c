// Message boxes, file dialogs and text prompts drawn with Dear ImGui over the emulation
// window, and the clipboard.
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "host/file_browser.h"
#include "host/sdl_window.h"

namespace {

bool imgui_ready;
SDL_Texture* font_texture;

}  // namespace

bool sdl_imgui_start() {
  if (imgui_ready) return true;
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no imgui.ini beside the program
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui::StyleColorsDark();
  if (!ImGui_ImplSDL2_InitForSDLRenderer(sdl.window)) {
    ImGui::DestroyContext();
    return false;
  }
  unsigned char* pixels;
  int w, h;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  font_texture = SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_ABGR8888,
                                   SDL_TEXTUREACCESS_STATIC, w, h);
  if (!font_texture) {
    sdl_failed("SDL_CreateTexture() [font]");
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    return false;
  }
  SDL_UpdateTexture(font_texture, nullptr, pixels, w * 4);
  SDL_SetTextureBlendMode(font_texture, SDL_BLENDMODE_BLEND);
  io.Fonts->SetTexID(static_cast<ImTextureID>(font_texture));
  imgui_ready = true;
  return true;
}

namespace {

// Draws ImGui's triangle lists with the SDL renderer.
void render_draw_data(const ImDrawData* data) {
  SDL_Rect old_clip;
  SDL_bool had_clip = SDL_RenderIsClipEnabled(sdl.renderer);
  SDL_RenderGetClipRect(sdl.renderer, &old_clip);
  ImVec2 origin = data->DisplayPos;
  for (int n = 0; n < data->CmdListsCount; n++) {
    const ImDrawList* list = data->CmdLists[n];
    const ImDrawVert* vertices = list->VtxBuffer.Data;
    const ImDrawIdx* indices = list->IdxBuffer.Data;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.UserCallback) {
        cmd.UserCallback(list, &cmd);
        continue;
      }
      SDL_Rect clip = {int(cmd.ClipRect.x - origin.x), int(cmd.ClipRect.y - origin.y),
                       int(cmd.ClipRect.z - cmd.ClipRect.x), int(cmd.ClipRect.w - cmd.ClipRect.y)};
      if (clip.w <= 0 || clip.h <= 0) continue;
      SDL_RenderSetClipRect(sdl.renderer, &clip);
      const ImDrawVert* v = vertices + cmd.VtxOffset;
      SDL_RenderGeometryRaw(sdl.renderer, static_cast<SDL_Texture*>(cmd.GetTexID()),
                            &v->pos.x, sizeof(ImDrawVert),
                            reinterpret_cast<const SDL_Color*>(&v->col), sizeof(ImDrawVert),
                            &v->uv.x, sizeof(ImDrawVert), list->VtxBuffer.Size - int(cmd.VtxOffset),
                            indices + cmd.IdxOffset, int(cmd.ElemCount), sizeof(ImDrawIdx));
    }
  }
  SDL_RenderSetClipRect(sdl.renderer, had_clip ? &old_clip : nullptr);
}

}  // namespace

// Shows the popup `id` centred over the emulation picture (or, with `id` null, whatever the
// step draws) until `step` answers true. The mouse lock is lifted meanwhile.
void sdl_modal_loop(const char* id, float size, bool typing,
                    const std::function<bool(ModalStep, int)>& step) {
  bool relock = sdl.mouse_locked;
  if (relock) sdl_display.lock_mouse(false);
  sdl_show_pointer();
  if (typing) SDL_StartTextInput();
  bool finished = false;
  while (!finished) {
    SDL_Event e;
    while (!finished && SDL_PollEvent(&e)) {
      ImGui_ImplSDL2_ProcessEvent(&e);
      if (e.type == SDL_QUIT ||
          (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
        finished = step(MODAL_CANCEL, 0);
      else if (e.type == SDL_WINDOWEVENT)
        sdl_window_event(e.window);
      else if (e.type == SDL_KEYDOWN && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE)
        finished = step(MODAL_CANCEL, SDL_SCANCODE_ESCAPE);
      else if (e.type == SDL_KEYDOWN && (e.key.keysym.scancode == SDL_SCANCODE_RETURN ||
                                         e.key.keysym.scancode == SDL_SCANCODE_KP_ENTER))
        finished = step(MODAL_ENTER, 0);
      else if (e.type == SDL_KEYDOWN)
        finished = step(MODAL_KEY, e.key.keysym.scancode);
      else if (e.type == SDL_DROPFILE)
        SDL_free(e.drop.file);
      // A press and its release within one frame would cancel out before ImGui sees them:
      // the events after a press wait for the next frame.
      if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_KEYDOWN) break;
    }
    if (!finished && break_signalled) {
      step(MODAL_CANCEL, 0);
      finished = true;
    }
    if (finished) break;
    ImGui_ImplSDL2_NewFrame();
    // The pointer as the window's own events place it: the desktop-wide state the backend
    // reads is not kept up to date on every X server.
    int mx, my;
    SDL_GetMouseState(&mx, &my);
    if (SDL_GetMouseFocus() == sdl.window) ImGui::GetIO().MousePos = ImVec2(float(mx), float(my));
    ImGui::NewFrame();
    if (id) {
      // Also after a dialog opened from this one has closed the popup.
      if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
      ImGuiIO& io = ImGui::GetIO();
      ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x / 2, io.DisplaySize.y / 2), ImGuiCond_Always,
                              ImVec2(0.5f, 0.5f));
      ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize;
      if (size > 0) {
        ImGui::SetNextWindowSize(ImVec2(io.DisplaySize.x * size, io.DisplaySize.y * size),
                                 ImGuiCond_Always);
        flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize;
      }
      if (ImGui::BeginPopupModal(id, nullptr, flags)) {
        finished = step(MODAL_DRAW, 0);
        if (finished) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
      }
    } else {
      finished = step(MODAL_DRAW, 0);
    }
    ImGui::Render();
    sdl_draw_picture();
    render_draw_data(ImGui::GetDrawData());
    SDL_RenderPresent(sdl.renderer);
    if (!finished) finished = step(MODAL_AFTER, 0);
    SDL_Delay(10);
  }
  if (typing) SDL_StopTextInput();
  ImGui::NewFrame();  // lets the popup close before the next dialog opens
  ImGui::EndFrame();
  // The release of the key that ended the dialog goes to the emulator, not to ImGui: a key
  // left down would keep every later text field from taking typing.
  ImGui::GetIO().ClearInputKeys();
  ImGui::GetIO().ClearInputCharacters();
  if (relock) sdl_display.lock_mouse(true);
}


namespace {

MsgAnswer escape_answer(MsgButtons buttons) {
  return buttons == MSG_YES_NO_CANCEL ? MSG_CANCEL : buttons == MSG_YES_NO ? MSG_NO : MSG_OK;
}

// Without a window (or without ImGui) the desktop's own message box asks.
MsgAnswer native_box(const char* title, const char* text, MsgButtons buttons, MsgIcon icon,
                     MsgAnswer default_answer) {
  SDL_MessageBoxButtonData list[3];
  int count = 0;
  auto add = [&](MsgAnswer a, const char* label) {
    Uint32 flags = a == default_answer ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
    if (a == escape_answer(buttons)) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    list[count++] = SDL_MessageBoxButtonData{flags, int(a), label};
  };
  if (buttons == MSG_OK_ONLY) add(MSG_OK, "OK");
  else add(MSG_YES, "Yes"), add(MSG_NO, "No");
  if (buttons == MSG_YES_NO_CANCEL) add(MSG_CANCEL, "Cancel");
  Uint32 kind = icon == MSG_ICON_WARNING ? SDL_MESSAGEBOX_WARNING
              : icon == MSG_ICON_ERROR ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
  SDL_MessageBoxData box{kind, sdl.window, title, text, count, list, nullptr};
  int pressed;
  if (SDL_ShowMessageBox(&box, &pressed) != 0 || pressed < 0) return default_answer;
  return MsgAnswer(pressed);
}

// The open (save = false) and save file dialog: a listing of the browser's own current
// directory (the process's stays as it is), a name field, the type list, OK and Cancel.
std::string file_dialog(FileDialogRequest& request, bool save) {
  if (!sdl.window || !sdl.renderer || !sdl_imgui_start() || request.filters.empty())
    return std::string();
  int filter = std::clamp(request.filter_index, 0, int(request.filters.size()) - 1);
  FileBrowser browser;
  browser.dir = browser_start_directory(request.directory);
  browser_refresh(browser, request.filters[size_t(filter)].patterns);
  std::vector<char> name(4096, 0);
  request.name.copy(name.data(), name.size() - 1);
  std::string chosen, problem;
  int selected = -1;
  bool done = false, focused = false;
  // The preview panel: its check boxes and the rows of the file it was last filled for.
  bool options[2] = {false, false}, shown_options[2] = {false, false};
  std::string previewed;
  std::vector<std::vector<std::string>> preview_rows;

  auto set_name = [&](const std::string& text) {
    std::fill(name.begin(), name.end(), 0);
    text.copy(name.data(), name.size() - 1);
  };
  auto enter = [&](const std::string& entry) {
    if (browser_enter(browser, entry)) {
      browser_refresh(browser, request.filters[size_t(filter)].patterns);
      selected = -1;
      set_name("");
      problem.clear();
    } else {
      problem = "Cannot open the directory " + entry;
    }
  };
  // OK: a directory is entered, an acceptable file ends the dialog.
  auto accept = [&] {
    std::string typed = name.data();
    if (typed.empty()) return;
    std::string path = browser_resolve(browser, typed);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
      enter(typed);
    } else if (!save && !std::filesystem::is_regular_file(path, ec)) {
      problem = "File not found: " + path;
    } else if (save && !std::filesystem::is_directory(browser_parent(path), ec)) {
      problem = "Directory not found: " + browser_parent(path);
    } else {
      chosen = path;
      done = true;
    }
  };

  sdl_modal_loop("##velmor_file", 0.9f, true, [&](ModalStep step, int) {
    if (step == MODAL_CANCEL) {
      done = true;
    } else if (step == MODAL_ENTER) {
      accept();
    } else if (step == MODAL_DRAW) {
      ImGui::TextUnformatted(request.title);
      ImGui::Separator();
      ImGui::TextUnformatted(browser.dir.c_str());
      float rows_below = ImGui::GetFrameHeightWithSpacing() * 3 + ImGui::GetTextLineHeightWithSpacing();
      const FilePreview* preview = request.preview;
      float preview_width = preview ? preview->widths[0] + preview->widths[1] + preview->widths[2] + 40 : 0;
      if (ImGui::BeginChild("##list", ImVec2(preview ? -preview_width : 0, -rows_below), true)) {
        std::string open_entry;
        for (size_t i = 0; i < browser.entries.size(); i++) {
          const BrowserEntry& entry = browser.entries[i];
          std::string label = entry.is_dir ? "[" + entry.name + "]" : entry.name;
          label += "##" + std::to_string(i);
          if (ImGui::Selectable(label.c_str(), selected == int(i), ImGuiSelectableFlags_AllowDoubleClick)) {
            selected = int(i);
            set_name(entry.name);  // Enter then opens it, as a double click does
            if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
              if (entry.is_dir) open_entry = entry.name;
              else accept();
            }
          }
        }
        if (!open_entry.empty()) enter(open_entry);
      }
      ImGui::EndChild();
      if (preview) {
        ImGui::SameLine();
        if (ImGui::BeginChild("##preview", ImVec2(0, -rows_below), true)) {
          ImGui::Checkbox(preview->options[0], &options[0]);
          ImGui::SameLine();
          ImGui::Checkbox(preview->options[1], &options[1]);
          bool is_file = selected >= 0 && size_t(selected) < browser.entries.size() && !browser.entries[size_t(selected)].is_dir;
          std::string path = is_file ? browser_resolve(browser, browser.entries[size_t(selected)].name) : std::string();
          if (path != previewed || options[0] != shown_options[0] || options[1] != shown_options[1]) {
            previewed = path;
            shown_options[0] = options[0], shown_options[1] = options[1];
            preview_rows = path.empty() ? std::vector<std::vector<std::string>>() : preview->rows(path, options);
          }
          if (ImGui::BeginTable("##rows", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY)) {
            for (int c = 0; c < 3; c++)
              ImGui::TableSetupColumn(preview->columns[c], ImGuiTableColumnFlags_WidthFixed, preview->widths[c]);
            ImGui::TableHeadersRow();
            for (const std::vector<std::string>& row : preview_rows) {
              ImGui::TableNextRow();
              for (size_t c = 0; c < row.size() && c < 3; c++) {
                ImGui::TableSetColumnIndex(int(c));
                ImGui::TextUnformatted(row[c].c_str());
              }
            }
            ImGui::EndTable();
          }
        }
        ImGui::EndChild();
      }
      if (!focused) {
        ImGui::SetKeyboardFocusHere();
        focused = true;
      }
      ImGui::SetNextItemWidth(-1);
      ImGui::InputText("##name", name.data(), name.size());
      ImGui::SetNextItemWidth(-1);
      if (ImGui::BeginCombo("##filter", request.filters[size_t(filter)].description.c_str())) {
        for (size_t i = 0; i < request.filters.size(); i++) {
          if (ImGui::Selectable(request.filters[i].description.c_str(), int(i) == filter) &&
              int(i) != filter) {
            filter = int(i);
            browser_refresh(browser, request.filters[i].patterns);
            selected = -1;
          }
        }
        ImGui::EndCombo();
      }
      if (ImGui::Button("OK", ImVec2(80, 0))) accept();
      ImGui::SameLine();
      if (ImGui::Button("Cancel", ImVec2(80, 0))) {
        chosen.clear();  // also when Enter on the focused Cancel reached accept() first
        done = true;
      }
      if (!problem.empty()) {
        ImGui::SameLine();
        ImGui::TextColored(ImVec4(1, 0.3f, 0.3f, 1), "%s", problem.c_str());
      }
    }
    return done;
  });
  request.filter_index = filter;
  return chosen;
}

class SdlDialogs final : public HostDialogs {
 public:
  int form_sheet(FormSheet& sheet) override { return sdl_form_sheet(sheet); }
  int menu_bar(const std::vector<UiMenuItem>& items, UiMenuOpen how) override {
    return sdl_menu_bar(items, how);
  }
  std::string open_file(FileDialogRequest& request) override { return file_dialog(request, false); }
  std::string save_file(FileDialogRequest& request) override { return file_dialog(request, true); }

  MsgAnswer message_box(const char* title, const char* text, MsgButtons buttons, MsgIcon icon,
                        MsgAnswer default_answer) override {
    // Before the emulation window exists (an error at start-up) the box gets a window of
    // its own: the desktop's message boxes need helpers that may be missing.
    if (!sdl.window) {
      DisplayMode mode;
      mode.width = 320, mode.height = 240, mode.scale = 2;
      sdl_display.set_mode(mode);
    }
    if (!sdl.window || !sdl.renderer || !sdl_imgui_start())
      return native_box(title, text, buttons, icon, default_answer);
    MsgAnswer answer = MsgAnswer(0);
    MsgAnswer focused = default_answer;  // the button that Enter presses
    sdl_modal_loop("##velmor_message", 0, false, [&](ModalStep step, int) {
      if (step == MODAL_CANCEL) {
        answer = escape_answer(buttons);
      } else if (step == MODAL_ENTER) {
        answer = focused;
      } else if (step == MODAL_DRAW) {
        ImGui::TextUnformatted(title);
        ImGui::Separator();
        static const ImVec4 icon_colors[] = {{0.4f, 0.7f, 1, 1}, {1, 0.8f, 0.2f, 1},
                                             {1, 0.3f, 0.3f, 1}, {0.4f, 0.7f, 1, 1}};
        static const char* const icon_marks[] = {"(i)", "(!)", "(x)", "(?)"};
        ImGui::TextColored(icon_colors[icon], "%s", icon_marks[icon]);
        ImGui::SameLine();
        ImGui::PushTextWrapPos(ImGui::GetIO().DisplaySize.x * 0.8f);
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
        ImGui::Spacing();
        auto button = [&](MsgAnswer a, const char* label) {
          if (ImGui::Button(label, ImVec2(80, 0))) answer = a;
          if (a == default_answer) ImGui::SetItemDefaultFocus();
          if (ImGui::IsItemFocused()) focused = a;
          ImGui::SameLine();
        };
        if (buttons == MSG_OK_ONLY) button(MSG_OK, "OK");
        else button(MSG_YES, "Yes"), button(MSG_NO, "No");
        if (buttons == MSG_YES_NO_CANCEL) button(MSG_CANCEL, "Cancel");
      }
      return answer != 0;
    });
    return answer;
  }

  bool text_input(const char* title, const char* hint, std::string& text, size_t caret) override {
    if (!sdl.window || !sdl.renderer || !sdl_imgui_start()) return false;
    std::vector<char> buffer(text.begin(), text.end());
    buffer.resize(std::max<size_t>(buffer.size() + 1, 4096), 0);
    struct Edit {
      int caret;
      bool placed;
    } edit{int(std::min(caret, text.size())), false};
    auto place_caret = [](ImGuiInputTextCallbackData* data) {
      Edit* e = static_cast<Edit*>(data->UserData);
      if (!e->placed) {
        data->CursorPos = data->SelectionStart = data->SelectionEnd = e->caret;
        e->placed = true;
      }
      return 0;
    };
    int result = 0;  // 1 OK, -1 cancelled
    bool focused = false, entered = false;
    // Return ends the dialog after the next frame, once the field has taken what was typed
    // before it (a press shorter than a frame never reaches the field itself).
    sdl_modal_loop("##velmor_text", 0, true, [&](ModalStep step, int) {
      if (step == MODAL_CANCEL) {
        result = -1;
      } else if (step == MODAL_ENTER) {
        entered = true;
      } else if (step == MODAL_DRAW) {
        ImGuiIO& io = ImGui::GetIO();
        ImGui::TextUnformatted(title);
        ImGui::Separator();
        ImGui::PushTextWrapPos(io.DisplaySize.x * 0.8f);
        ImGui::TextUnformatted(hint);
        ImGui::PopTextWrapPos();
        if (!focused) {
          ImGui::SetKeyboardFocusHere();
          focused = true;
        }
        ImGui::SetNextItemWidth(io.DisplaySize.x * 0.8f);
        if (ImGui::InputText("##text", buffer.data(), buffer.size(),
                             ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackAlways,
                             place_caret, &edit) ||
            entered)
          result = 1;
        if (ImGui::Button("OK", ImVec2(80, 0))) result = 1;
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(80, 0))) result = -1;
      }
      return result != 0;
    });
    if (result < 0) return false;
    text = buffer.data();
    return true;
  }
};

class SdlClipboard final : public HostClipboard {
 public:
  bool get_text(std::string& text) override {
    if (!SDL_HasClipboardText()) return false;
    char* utf8 = SDL_GetClipboardText();
    if (!utf8) return false;
    text = utf8;
    SDL_free(utf8);
    return !text.empty();
  }
};

SdlDialogs dialogs_impl;
SdlClipboard clipboard_impl;

}  // namespace

HostDialogs& sdl_dialogs = dialogs_impl;
HostClipboard& sdl_clipboard = clipboard_impl;

void sdl_dialogs_close() {
  if (!imgui_ready) return;
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  if (font_texture) SDL_DestroyTexture(font_texture);
  font_texture = nullptr;
  imgui_ready = false;
}
