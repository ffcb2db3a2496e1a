// The program's entry point: the application object does the rest.
#include <QApplication>

#include "ui/qt/app/verizur_app.h"

int main(int argc, char** argv) {
    // The whole command line as started decides the autorun flag, before Qt takes its own options out of it.
    const bool autorun = morvel::CVERizurApp::IsAutorunCommandLine(argc, argv);
    // The embedded web page shares its GL context with the window; this must precede the application object.
    QApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    morvel::CVERizurApp app(argc, argv, autorun);
    return app.InitInstance();
}
