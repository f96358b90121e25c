// What a run leaves for the next one beside the settings: the files loaded last, the
// folders of the file dialogs, the window's size, place and full screen. Kept in the INI
// file ([SESSION], and [VIDEO] "winscale" and "FullScr"), read at start-up and written at
// exit; and the window title, which names the machine and the file loaded last.
#pragma once
#include <string>
#include <vector>

constexpr unsigned RECENT_FILES = 8;

// The files loaded last, the newest first (at most RECENT_FILES).
extern std::vector<std::string> recent_files;

// At start-up, once the window exists: the recent files, the dialogs' folders and the
// window's place from the configuration file.
void session_start();
// Once a frame: a file loaded since the last call joins the recent files; the title follows
// the machine and the file.
void session_frame();
// At exit: writes what changed into the configuration file (a failure is printed).
void session_save();
// "VelmorTrisko — Pentagon 128 — game.tap": the window title for the machine in force and
// the file loaded last (without a file, the machine alone).
std::string window_title();
