// morvel-screenshot FILE.png: saves a picture of the whole X screen (DISPLAY) to FILE.png. Exit status 0 when
// saved, 1 otherwise.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: morvel-screenshot FILE.png\n");
        return 1;
    }
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "morvel-screenshot: could not save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
