// The program's pictures: the skin, the button and progress bitmaps and the icons, embedded with Qt resources
// (resources/art, drawn by tools/artgen) and looked up by their resource ids. GUI thread only; every loader
// returns a null pixmap or icon for id 0 or an unknown id, which the skinned controls treat as "no picture".
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace morvel::ui {

enum ArtId : int {
    IDI_APP = 128,             // application icon
    IDB_CLOSE_HOVER = 146,     // 16 x 16 white cross
    IDB_CLOSE_NORMAL = 147,    // 16 x 16 grey cross
    IDB_MIN_HOVER = 148,       // 16 x 16 white bar
    IDB_MIN_NORMAL = 149,      // 16 x 16 grey bar
    IDB_SETTINGS_HOVER = 150,  // 16 x 16 white gear
    IDB_SETTINGS_NORMAL = 151, // 16 x 16 grey gear
    IDB_BROWSE_NORMAL = 152,   // 36 x 32 folder on white
    IDB_BROWSE_HOVER = 153,    // 36 x 32 folder on white, lighter
    IDB_INSTALL_HOVER = 154,   // 114 x 41 "开始安装", light
    IDB_INSTALL_NORMAL = 155,  // 114 x 41 "开始安装"
    IDB_DOWNLOAD_NORMAL = 156, // 114 x 41 "开始下载"
    IDB_DOWNLOAD_HOVER = 157,  // 114 x 41 "开始下载", light
    IDB_PAUSE_NORMAL = 158,    // 114 x 41 "暂停下载"
    IDB_PAUSE_HOVER = 159,     // 114 x 41 "暂停下载", light
    IDB_PROGRESS_FG = 173,     // 369 x 32 gold bar
    IDB_PROGRESS_BG = 191,     // 369 x 34 grey bar
    IDB_PAUSE_DISABLED = 201,  // 114 x 41 "暂停下载", grey
    IDI_WARNING = 202,         // 32 x 32 warning icon of the read-only folder message
};

// Skin picture size; the front dialog covers it exactly.
inline constexpr int kSkinWidth = 860;
inline constexpr int kSkinHeight = 494;

// Resource path of a bitmap or icon id (":/art/..."), or empty for an unknown id.
QString ArtPath(int id);
// The bitmap or icon picture of `id`; null for 0 or an unknown id.
QPixmap LoadArtBitmap(int id);
// An icon resource (128, 202) as a QIcon; null for an unknown id.
QIcon LoadArtIcon(int id);
// The 860 x 494 RGBA skin picture.
QPixmap LoadSkin();
// Resource path of the skin picture.
QString SkinPath();

} // namespace morvel::ui
