// Video capture into ffmpeg: an AVI stream (24-bit DIB frames and 16-bit stereo PCM,
// no index) written into a FIFO in a private temporary directory that the encoder reads.
#include "video/capture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "config/paths.h"
#include "config/status.h"
#include "host/console.h"
#include "video/filters.h"
#include "video/screenshot.h"

unsigned capture_counter;

namespace {

// State of the one capture. An open fd is what counts as running; width to sound_enabled hold the
// settings from the start of the stream, and a change in them ends the capture.
struct Capture {
  int fd = -1;
  pid_t child = 0;
  std::string dir, pipe;
  std::string output;  // the capture's file
  std::string partial;  // what the encoder writes: renamed to `output` when it ends well
  unsigned width = 0, height = 0, fps = 0, rate = 0;
  uint8_t sound_enabled = 0;
  Picture24 picture;
  std::vector<uint8_t> chunk;
};
Capture cap;

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int k = 0; k < 4; k++) out.push_back(uint8_t(v >> (8 * k)));
}
// Keeps the low 16 bits, which is how the 32-bit negative height fits: for 240 lines, FFFFFF10 is
// stored as 10 FF.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put_tag(std::vector<uint8_t>& out, const char* tag) {
  for (int k = 0; k < 4; k++) out.push_back(uint8_t(tag[k]));
}

void fail(const char* message) { con_print(CON_BRIGHT_RED, "error: %s\n", message); }

// A pipe may take only part of the data, so the rest is offered again, and a signal during the
// wait is no failure. The pipe is blocking by then, so a slow encoder holds the caller up.
bool write_all(int fd, const uint8_t* data, size_t size) {
  while (size) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

// Waits for the encoder without a time limit; its exit status, -1 when it did not exit.
int reap_child() {
  if (cap.child <= 0) return -1;
  int status = 0;
  while (waitpid(cap.child, &status, 0) < 0 && errno == EINTR) {}
  cap.child = 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void remove_pipe() {
  // The pipe goes first, since rmdir removes only an empty directory.
  if (!cap.pipe.empty()) unlink(cap.pipe.c_str());
  if (!cap.dir.empty()) rmdir(cap.dir.c_str());
  cap.pipe.clear();
  cap.dir.clear();
}

// Ends the stream and the encoder; with `keep`, an encoder that ended well has its file
// renamed over the capture's name. 1 when the capture's file was written.
int close_all(bool keep = false) {
  // Closing comes before waiting: the encoder sees the end of its input only when the pipe is
  // closed, and without that both sides could wait for ever.
  if (cap.fd >= 0) close(cap.fd);
  cap.fd = -1;
  int status = reap_child();
  remove_pipe();
  cap.picture = Picture24{};
  cap.chunk = std::vector<uint8_t>{};
  int written = 0;
  if (!cap.partial.empty()) {
    if (keep && status == 0 && rename(cap.partial.c_str(), cap.output.c_str()) == 0) {
      written = 1;
    } else {
      if (keep) {
        char text[64];
        snprintf(text, sizeof text, status < 0 ? "the encoder did not end by itself" : "the encoder ended with status %d", status);
        report_save_failure(cap.output, text);
      }
      unlink(cap.partial.c_str());
    }
  }
  cap.partial.clear();
  return written;
}

// The encoder's file beside the capture's, hidden, with the same extension (which tells
// the encoder the format).
std::string partial_name(const std::string& output) {
  // Without a slash rfind gives npos, and npos + 1 is 0, so the directory is empty and the name is
  // the whole text. With process id 42, /v/a.avi becomes /v/.a-42.partial.avi. Staying in the same
  // directory lets close_all rename the file without copying it.
  size_t slash = output.rfind('/');
  std::string dir = output.substr(0, slash + 1), name = output.substr(slash + 1);
  size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  return dir + "." + stem + "-" + std::to_string(getpid()) + ".partial" + ext;
}

// Returns the child's id, or -1 when fork fails; the child itself never returns. argv only points
// into args, which must stay alive until execvp.
pid_t start_encoder(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  // The encoder must not read our terminal; with "ffmpeg.newconsole" its output stays
  // out of the emulator's console.
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    if (conf.ffmpeg_newconsole) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
  }
  execvp(argv[0], argv.data());
  // _exit skips the exit handlers and unflushed output that the child inherited from the emulator.
  // The parent notices the early end in child_exited.
  _exit(127);
}

// Polls without blocking. A finished child is collected here, so its id is cleared: start_capture
// reads 0 as an encoder that quit, and reap_child has nothing left to wait for.
bool child_exited() {
  int status;
  pid_t r = waitpid(cap.child, &status, WNOHANG);
  if (r == cap.child) {
    cap.child = 0;
    return true;
  }
  return false;
}

// On failure it leaves what it has made so far in cap; the caller must run close_all to remove it.
bool start_capture() {
  char dir[] = "/tmp/velmor-capture-XXXXXX";
  if (!mkdtemp(dir)) {
    fail("CreateNamedPipe failed.");
    return false;
  }
  cap.dir = dir;
  cap.pipe = cap.dir + "/vt_video";
  if (mkfifo(cap.pipe.c_str(), 0600) != 0) {
    fail("CreateNamedPipe failed.");
    return false;
  }
  // An earlier capture is never overwritten: the numbering goes on past the files there are.
  std::string output;
  bool numbered = std::string(conf.ffmpeg_vout).find('#') != std::string::npos;
  for (;;) {
    output = capture_output_name(conf.ffmpeg_vout, capture_counter);
    if (output.find('/') == std::string::npos) output = write_path(output);
    // Without a # the name cannot change, so the first one is taken. The UINT_MAX test keeps the
    // counter from wrapping.
    if (!numbered || !file_exists(output) || capture_counter == UINT_MAX) break;
    capture_counter++;
  }
  cap.output = output;
  cap.partial = partial_name(output);
  cap.child = start_encoder(encoder_arguments(conf.ffmpeg_exec, cap.pipe, conf.ffmpeg_parm, cap.partial));
  if (cap.child < 0) {
    cap.child = 0;
    fail("can not start ffmpeg.");
    return false;
  }
  // A FIFO opens for writing only once the encoder has opened it for reading.
  for (int waited = 0; waited < 5000; waited += 10) {
    cap.fd = open(cap.pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (cap.fd >= 0 || child_exited()) break;
    usleep(10000);
  }
  if (cap.fd < 0) {
    if (!cap.child) fail("can not start ffmpeg.");
    else fail("no connection from ffmpeg.");
    // close_all waits without a limit, so an encoder still running is told to quit first.
    if (cap.child) kill(cap.child, SIGTERM);
    return false;
  }
  // Back to blocking writes, so that a full pipe makes write_all wait rather than fail with
  // EAGAIN.
  fcntl(cap.fd, F_SETFL, fcntl(cap.fd, F_GETFL) & ~O_NONBLOCK);
  fcntl(cap.fd, F_SETPIPE_SZ, 1024000);
  // An encoder that quits makes writes fail with EPIPE instead of ending the emulator.
  signal(SIGPIPE, SIG_IGN);
  cap.width = video_output.width;
  cap.height = video_output.height;
  cap.fps = conf.int_rate;
  cap.rate = conf.sound_fq;
  cap.sound_enabled = conf.sound_enabled;
  std::vector<uint8_t> headers = avi_headers(cap.width, cap.height, cap.fps, cap.rate);
  if (!write_all(cap.fd, headers.data(), headers.size())) {
    fail("ffmpeg aborted connection at the beginning.");
    return false;
  }
  return true;
}

bool settings_changed() {
  return video_output.width != cap.width || video_output.height != cap.height ||
         conf.int_rate != cap.fps || conf.sound_fq != cap.rate ||
         conf.sound_enabled != cap.sound_enabled;
}

// Sends the 8-byte chunk header, then the data straight from the caller's buffer. A failed write
// ends the capture through toggle_video_capture, which takes its stop path because fd is still
// open.
bool write_chunk(const char* tag, const uint8_t* data, uint32_t size) {
  cap.chunk.clear();
  put_tag(cap.chunk, tag);
  put32(cap.chunk, size);
  if (!write_all(cap.fd, cap.chunk.data(), cap.chunk.size()) || !write_all(cap.fd, data, size)) {
    fail("ffmpeg aborted connection.");
    toggle_video_capture();
    return false;
  }
  return true;
}

}  // namespace

bool video_capture_running() { return cap.fd >= 0; }
int capture_child_pid() { return cap.child; }
std::string capture_pipe_path() { return cap.pipe; }

std::string capture_output_name(const std::string& pattern, unsigned counter) {
  size_t hash = pattern.find('#');
  if (hash == std::string::npos) return pattern;
  return pattern.substr(0, hash) + std::to_string(counter) + pattern.substr(hash + 1);
}

// The words go to execvp directly, so no shell interprets them. Quotes are dropped: -metadata
// "title=a b" gives the two words -metadata and title=a b. An empty pair of quotes gives an empty
// argument, and an unclosed quote runs to the end.
std::vector<std::string> encoder_arguments(const std::string& program, const std::string& pipe,
                                           const std::string& options, const std::string& output) {
  std::vector<std::string> args = {program, "-i", pipe};
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : options) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) args.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) args.push_back(word);
  args.push_back("-y");
  args.push_back(output);
  return args;
}

// The RIFF and movi sizes stay 0 because the length is unknown at the start and a pipe cannot be
// rewound. The other sizes must match what follows: 316 is 4 for hdrl, 64 for avih, 136 for the
// video list and 112 for the sound list.
std::vector<uint8_t> avi_headers(unsigned width, unsigned height, unsigned fps, unsigned rate) {
  std::vector<uint8_t> h;
  // A negative height marks a DIB whose rows run from top to bottom.
  uint32_t w = width, neg_h = uint32_t(-int32_t(height));
  // DIB rows are padded to a multiple of 4 bytes: 321 pixels take 963 bytes, stored as 964.
  uint32_t row = (w * 3 + 3) & ~3u;
  if (!fps) fps = 50;
  put_tag(h, "RIFF"), put32(h, 0), put_tag(h, "AVI ");
  put_tag(h, "LIST"), put32(h, 316), put_tag(h, "hdrl");
  put_tag(h, "avih"), put32(h, 56);
  put32(h, 1000000 / fps), put32(h, 0), put32(h, 0), put32(h, 0x110);
  put32(h, 0), put32(h, 0), put32(h, 2), put32(h, 0);
  put32(h, w), put32(h, neg_h);
  for (int k = 0; k < 4; k++) put32(h, 0);
  put_tag(h, "LIST"), put32(h, 128), put_tag(h, "strl");
  put_tag(h, "strh"), put32(h, 56), put_tag(h, "vids"), put_tag(h, "DIB ");
  put32(h, 0), put32(h, 0), put32(h, 0), put32(h, 1), put32(h, fps), put32(h, 0), put32(h, 0);
  put32(h, 0), put32(h, 0xFFFFFFFF), put32(h, 0), put32(h, 0);
  put16(h, w), put16(h, neg_h);
  put_tag(h, "strf"), put32(h, 40), put32(h, 40), put32(h, w), put32(h, neg_h);
  put16(h, 1), put16(h, 24), put32(h, 0), put32(h, row * height);
  for (int k = 0; k < 4; k++) put32(h, 0);
  put_tag(h, "JUNK"), put32(h, 4), put32(h, 0);

  put_tag(h, "LIST"), put32(h, 104), put_tag(h, "strl");
  put_tag(h, "strh"), put32(h, 56), put_tag(h, "auds"), put32(h, 0);
  // Rate over scale gives the stereo samples per second: 176400 / 4 for 44100.
  put32(h, 0), put32(h, 0), put32(h, 0), put32(h, 4), put32(h, 4 * rate), put32(h, 0), put32(h, 0);
  put32(h, 0), put32(h, 0xFFFFFFFF), put32(h, 4);
  static const uint8_t rect[8] = {0x6D, 0x00, 0x70, 0x00, 0x67, 0x00, 0x3B, 0x00};
  for (uint8_t b : rect) h.push_back(b);
  put_tag(h, "strf"), put32(h, 16), put16(h, 1), put16(h, 2), put32(h, rate), put32(h, 4 * rate);
  put16(h, 4), put16(h, 16);
  put_tag(h, "JUNK"), put32(h, 4), put32(h, 0);

  // The chunks of write_chunk follow from here: 00db for stream 0 and 01wb for stream 1, in the
  // order of the two strl lists above.
  put_tag(h, "LIST"), put32(h, 0), put_tag(h, "movi");
  return h;
}

void toggle_video_capture() {
  if (video_capture_running()) {
    if (close_all(true)) set_status("stop saving video", 25);
    return;
  }
  if (!start_capture()) {
    close_all();
    fail("init video saver failed.");
    return;
  }
  set_status(("start saving video to " + display_path(cap.output)).c_str(), 25);
  capture_counter++;
}

void capture_video_frame() {
  if (!video_capture_running()) return;
  // The headers already sent cannot be changed, so the capture stops and this frame is dropped; it
  // does not start again by itself.
  if (settings_changed()) {
    toggle_video_capture();
    return;
  }
  render_picture24(cap.picture);  // the display shows this same picture
  write_chunk("00db", cap.picture.rows.data(), uint32_t(cap.picture.rows.size()));
}

void capture_sound_frame(const void* samples, unsigned bytes) {
  if (!video_capture_running()) return;
  if (settings_changed()) {
    toggle_video_capture();
    return;
  }
  write_chunk("01wb", static_cast<const uint8_t*>(samples), bytes);
}
