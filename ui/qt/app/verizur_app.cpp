// The application object: autorun flag, single instance, skin window.
#include "ui/qt/app/verizur_app.h"

#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <cstdio>
#include <cstring>

#include "settings/autorun.h"
#include "ui/common/single_instance.h"
#include "ui/qt/window/translucent_dlg.h"

namespace morvel {

CVERizurApp::CVERizurApp(int& argc, char** argv, bool autorun)
    : QApplication(argc, argv), autorun_(autorun), program_(autorun) {
    // Ties the windows to the installed desktop entry (icon and name in docks and on Wayland).
    setDesktopFileName(QStringLiteral("morvel"));
    // The program speaks Simplified Chinese whatever the locale: the standard buttons and dialogs too, when
    // Qt's translations are installed (otherwise they stay English).
    auto* translator = new QTranslator(this);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        installTranslator(translator);
    } else {
        delete translator;
    }
}

CVERizurApp::~CVERizurApp() {
    ExitInstance();
}

bool CVERizurApp::IsAutorunCommandLine(int argc, const char* const* argv) {
    return argc == 2 && argv[1] != nullptr && std::strcmp(argv[1], kAutorunArgument) == 0;
}

int CVERizurApp::InitInstance() {
    if (!ui::ClaimSingleInstance(marker_, ui::kInstanceMarkerName, autorun_, program_.Log().get())) {
        QMessageBox box(QMessageBox::Critical, QString::fromUtf8(ui::kAlreadyRunningTitle),
                        QString::fromUtf8(ui::kAlreadyRunningText), QMessageBox::Ok);
        box.exec();
        return 0;
    }

    int exitCode = 0;
    {
        ui::CVERizurTranslucentDlg window(autorun_, &program_.Controller());
        exitCode = window.DoModal();
    }
    // The window is gone and a new copy may start; the reports still pending get their own bounds.
    ExitInstance();
    program_.Finish();
    return exitCode;
}

void CVERizurApp::ExitInstance() {
    marker_.Release();
}

} // namespace morvel
