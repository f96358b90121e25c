// Host dialogs for the front-end tests: message boxes recorded and answered from a queue
// (then with their default), save dialogs answered from a queue of chosen files.
#pragma once
#include <string>
#include <vector>

#include "host/host.h"

class RecordingDialogs final : public HostDialogs {
 public:
  std::vector<std::string> shown;  // "title|text"
  std::vector<MsgAnswer> answers;
  // What save dialogs answer, in order: the file and the filter index chosen (-1: the one
  // preselected); an empty file is Cancel. None left: Cancel.
  struct SaveAnswer {
    std::string path;
    int filter = -1;
  };
  std::vector<SaveAnswer> save_answers;
  std::vector<FileDialogRequest> save_requests;  // what each save dialog was shown with

  MsgAnswer message_box(const char* title, const char* text, MsgButtons, MsgIcon, MsgAnswer def) override {
    shown.push_back(std::string(title) + "|" + text);
    if (answers.empty()) return def;
    MsgAnswer a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  std::string save_file(FileDialogRequest& request) override {
    save_requests.push_back(request);
    if (save_answers.empty()) return "";
    SaveAnswer a = save_answers.front();
    save_answers.erase(save_answers.begin());
    if (a.filter >= 0) request.filter_index = a.filter;
    return a.path;
  }
};
