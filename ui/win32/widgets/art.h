// The program's pictures, kept as PNG resources under their resource ids (resources/art) and decoded with GDI+.
// The skin and the control pictures are there at three drawn scales, each its own resource type: PNG (1x, 96
// DPI), PNG150 (1.5x) and PNG200 (2x); a picture for a DPI comes from the drawn scale ui::ArtScaleForDpi picks,
// scaled down to the DPI's size when the DPI lies between two of them. GDI+ must have been started (CVERizurApp
// does it). Window thread only. Every loader returns null for id 0 or a missing or undecodable resource, which
// the skinned controls treat as "no picture".
#pragma once

#include <windows.h>

namespace Gdiplus {
class Bitmap;
}

namespace morvel::winui {

// The PNG resource `id` as drawn for `artDpi` (96, 144 or 192) as a GDI+ bitmap, owned by the caller (delete it);
// null when missing.
Gdiplus::Bitmap* LoadPngResource(int id, int artDpi = 96);
// The picture `id` at `dpi`: ui::ScaleForDpi of its 1x size, from the drawn scale for `dpi` (the 1x picture when
// that scale is missing). Owned by the caller (delete it); null when missing.
Gdiplus::Bitmap* LoadPngForDpi(int id, int dpi);
// The picture `id` at `dpi` as a 32-bit device-independent bitmap, owned by the caller (DeleteObject).
HBITMAP LoadArtBitmap(int id, int dpi = 96);
// The picture `id` at `dpi` as an icon, owned by the caller (DestroyIcon).
HICON LoadArtIcon(int id, int dpi = 96);
// Width and height of a bitmap; 0 x 0 for null.
SIZE BitmapSize(HBITMAP bitmap);

} // namespace morvel::winui
