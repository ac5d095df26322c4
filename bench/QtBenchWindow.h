#pragma once
// The real Qt window (offscreen) over the window's logic and the real system, shown, with the
// file dialog answering the torrent given: what the window benchmarks open torrents through.
#include <QCoreApplication>
#include <filesystem>
#include <optional>
#include <string>

#include "OpenForms.h"
#include "platform/qt/QtDesktop.h"
#include "platform/qt/QtFormView.h"
#include "support/FormFixture.h"
#include "support/TestText.h"

namespace quarvel::bench {

class AnsweringDesktop : public QtDesktop {
  public:
    std::u16string answer;
    std::optional<std::u16string> ChooseFile(const FileDialog&) override { return answer; }
};

// dir: the program's folder, with the tool in it.
struct QtBenchWindow {
    QtBenchWindow(const std::filesystem::path& dir, const std::filesystem::path& torrent) {
        system.folder = Utf8ToUtf16(dir.string() + "/");
        desktop.SetWindow(&view);
        form.FormCreate();
        view.show();
        QCoreApplication::processEvents();
        desktop.answer = Utf8ToUtf16(torrent.string());
    }
    testing::TestSystem system;
    AnsweringDesktop desktop;
    TOpenForm form{desktop, system};
    QtFormView view{form.Model, 96};
};

}  // namespace quarvel::bench
