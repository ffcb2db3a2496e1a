// PNG resources are copied into a global memory block and read through a stream, as GDI+ wants them.
#include "ui/win32/widgets/art.h"

#include <objidl.h>

#include <gdiplus.h>

#include <cstring>

namespace morvel::winui {

Gdiplus::Bitmap* LoadPngResource(int id) {
    if (id == 0) {
        return nullptr;
    }
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
    if (found == nullptr) {
        return nullptr;
    }
    const DWORD size = ::SizeofResource(module, found);
    HGLOBAL loaded = ::LoadResource(module, found);
    const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (data == nullptr || size == 0) {
        return nullptr;
    }
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, size);
    if (block == nullptr) {
        return nullptr;
    }
    void* copy = ::GlobalLock(block);
    std::memcpy(copy, data, size);
    ::GlobalUnlock(block);
    IStream* stream = nullptr;
    // The stream frees the block when it is released.
    if (::CreateStreamOnHGlobal(block, TRUE, &stream) != S_OK) {
        ::GlobalFree(block);
        return nullptr;
    }
    Gdiplus::Bitmap* bitmap = Gdiplus::Bitmap::FromStream(stream);
    stream->Release();
    if (bitmap != nullptr && bitmap->GetLastStatus() != Gdiplus::Ok) {
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}

HBITMAP LoadArtBitmap(int id) {
    Gdiplus::Bitmap* picture = LoadPngResource(id);
    if (picture == nullptr) {
        return nullptr;
    }
    HBITMAP bitmap = nullptr;
    if (picture->GetHBITMAP(Gdiplus::Color(0, 0, 0), &bitmap) != Gdiplus::Ok) {
        bitmap = nullptr;
    }
    delete picture;
    return bitmap;
}

HICON LoadArtIcon(int id) {
    Gdiplus::Bitmap* picture = LoadPngResource(id);
    if (picture == nullptr) {
        return nullptr;
    }
    HICON icon = nullptr;
    if (picture->GetHICON(&icon) != Gdiplus::Ok) {
        icon = nullptr;
    }
    delete picture;
    return icon;
}

SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    if (bitmap == nullptr || ::GetObjectW(bitmap, sizeof(info), &info) == 0) {
        return SIZE{0, 0};
    }
    return SIZE{info.bmWidth, info.bmHeight};
}

} // namespace morvel::winui
