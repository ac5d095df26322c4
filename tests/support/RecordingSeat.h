#pragma once

#include <functional>
#include <string>
#include <vector>

#include "job/JobSeat.h"
#include "port/Desktop.h"

namespace quarvel::testing {

// A seat with no window behind it: it keeps the last thing the job showed of each kind and a
// line for each call, in order. The only thing it answers is the folder the "user" typed.
class RecordingSeat : public JobSeat {
  public:
    explicit RecordingSeat(Desktop& desktop) : desktop_(desktop) {}

    // The job's tick, run by the desktop's timer while the job asks for it.
    std::function<void()> tick;
    std::u16string typedFolder;

    std::vector<std::string> calls;
    std::u16string source;
    TorrentDetails details;
    std::u16string folder;
    ProgressView status;
    JobDisplay display;
    bool busy = false;
    std::vector<std::pair<MessageIcon, std::u16string>> boxes;
    std::vector<RunNotice> notices;
    std::u16string content;
    bool locked = false;
    bool downloadAllowed = true;
    bool pause = false;
    bool timer = false;

    void ShowSource(const std::u16string& text, bool) override {
        calls.push_back("source");
        source = text;
    }
    void ShowDetails(const TorrentDetails& shown) override {
        calls.push_back("details");
        details = shown;
    }
    void ClearDetails() override {
        calls.push_back("clear");
        details = {};
    }
    void ShowFolder(const std::u16string& shown) override { folder = shown; }
    std::u16string TypedFolder() override { return typedFolder; }
    void ShowStatus(const ProgressView& shown) override { status = shown; }
    void ShowDisplay(const JobDisplay& shown) override { display = shown; }
    void ShowBusy(bool on) override { busy = on; }
    void TellBox(MessageIcon icon, const std::u16string& text) override {
        calls.push_back("box");
        boxes.emplace_back(icon, text);
    }
    void Notify(const RunNotice& notice) override {
        calls.push_back("notice");
        notices.push_back(notice);
    }
    void ShowContent(const std::u16string& path) override { content = path; }
    void LockControls(bool on) override {
        calls.push_back(on ? "lock" : "unlock");
        locked = on;
        if (!on) {
            pause = false;
            downloadAllowed = true;
        }
    }
    void AllowDownload(bool allowed) override { downloadAllowed = allowed; }
    void ShowPauseCaption(bool on) override { pause = on; }
    void RunTimer(bool on) override {
        timer = on;
        desktop_.SetTimer(on, 100, on ? tick : nullptr);
    }

  private:
    Desktop& desktop_;
};

}  // namespace quarvel::testing
