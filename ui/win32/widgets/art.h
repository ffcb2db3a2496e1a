// The program's pictures, kept as PNG resources under their resource ids (resources/art) and decoded with GDI+.
// GDI+ must have been started (CVERizurApp does it). Window thread only. Every loader returns null for id 0 or
// a missing or undecodable resource, which the skinned controls treat as "no picture".
#pragma once

#include <windows.h>

namespace Gdiplus {
class Bitmap;
}

namespace morvel::winui {

// The PNG resource `id` as a GDI+ bitmap, owned by the caller (delete it); null when missing.
Gdiplus::Bitmap* LoadPngResource(int id);
// The picture `id` as a 32-bit device-independent bitmap, owned by the caller (DeleteObject).
HBITMAP LoadArtBitmap(int id);
// The picture `id` as an icon, owned by the caller (DestroyIcon).
HICON LoadArtIcon(int id);
// Width and height of a bitmap; 0 x 0 for null.
SIZE BitmapSize(HBITMAP bitmap);

} // namespace morvel::winui
