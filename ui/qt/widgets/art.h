// The program's pictures: the skin, the button and progress bitmaps and the icons, embedded with Qt resources
// (resources/art, drawn by tools/artgen) and looked up by their resource ids. GUI thread only; every loader
// returns a null pixmap or icon for id 0 or an unknown id, which the skinned controls treat as "no picture".
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

#include "ui/common/ids.h"

namespace morvel::ui {

// The art ids (IDI_*, IDB_*) are ui/common/ids.h's, the Win32 resources' own.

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
