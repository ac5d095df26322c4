#include "platform/qt/QtApplication.h"

#include <QApplication>
#include <QIcon>

namespace quarvel {

void SetUpApplication() {
    QApplication::setApplicationName(QStringLiteral("Quarvel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quarvel"));
    // Built in, so the build folder's program has it as the installed one does.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quarvel.svg")));
}

}  // namespace quarvel
