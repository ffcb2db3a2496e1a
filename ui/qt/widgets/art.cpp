// Resource paths of the embedded pictures. The resource file lives in a static library, so it is registered
// explicitly before the first lookup (nothing else would pull its object file into the program).
#include "ui/qt/widgets/art.h"

static void RegisterArtResources() {
    Q_INIT_RESOURCE(art);
}

namespace morvel::ui {
namespace {

void EnsureRegistered() {
    static const bool registered = [] {
        RegisterArtResources();
        return true;
    }();
    (void)registered;
}

const char* FileOf(int id) {
    switch (id) {
    case IDI_APP:
        return "icon_128_app.png";
    case IDB_CLOSE_HOVER:
        return "bmp_146_close_hover.png";
    case IDB_CLOSE_NORMAL:
        return "bmp_147_close_normal.png";
    case IDB_MIN_HOVER:
        return "bmp_148_min_hover.png";
    case IDB_MIN_NORMAL:
        return "bmp_149_min_normal.png";
    case IDB_SETTINGS_HOVER:
        return "bmp_150_settings_hover.png";
    case IDB_SETTINGS_NORMAL:
        return "bmp_151_settings_normal.png";
    case IDB_BROWSE_NORMAL:
        return "bmp_152_browse_normal.png";
    case IDB_BROWSE_HOVER:
        return "bmp_153_browse_hover.png";
    case IDB_INSTALL_HOVER:
        return "bmp_154_install_hover.png";
    case IDB_INSTALL_NORMAL:
        return "bmp_155_install_normal.png";
    case IDB_DOWNLOAD_NORMAL:
        return "bmp_156_download_normal.png";
    case IDB_DOWNLOAD_HOVER:
        return "bmp_157_download_hover.png";
    case IDB_PAUSE_NORMAL:
        return "bmp_158_pause_normal.png";
    case IDB_PAUSE_HOVER:
        return "bmp_159_pause_hover.png";
    case IDB_PROGRESS_FG:
        return "bmp_173_progress_fg.png";
    case IDB_PROGRESS_BG:
        return "bmp_191_progress_bg.png";
    case IDB_PAUSE_DISABLED:
        return "bmp_201_pause_disabled.png";
    case IDI_FOLDER_WARNING:
        return "icon_202_warning.png";
    default:
        return nullptr;
    }
}

} // namespace

QString ArtPath(int id) {
    const char* file = FileOf(id);
    return file == nullptr ? QString() : QStringLiteral(":/art/") + QString::fromLatin1(file);
}

QPixmap LoadArtBitmap(int id) {
    const QString path = ArtPath(id);
    if (path.isEmpty()) {
        return {};
    }
    EnsureRegistered();
    return QPixmap(path);
}

QIcon LoadArtIcon(int id) {
    QPixmap pixmap = LoadArtBitmap(id);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

QString SkinPath() {
    return QStringLiteral(":/art/skin.png");
}

QPixmap LoadSkin() {
    EnsureRegistered();
    return QPixmap(SkinPath());
}

} // namespace morvel::ui
