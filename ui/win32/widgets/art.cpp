// PNG resources are copied into a global memory block and read through a stream, as GDI+ wants them.
#include "ui/win32/widgets/art.h"

#include <objidl.h>

#include <gdiplus.h>

#include "ui/common/dpi_scale.h"

#include <cstring>

namespace morvel::winui {
namespace {

const wchar_t* ResourceTypeOf(int artDpi) {
    switch (artDpi) {
    case 144:
        return L"PNG150";
    case 192:
        return L"PNG200";
    default:
        return L"PNG";
    }
}

struct PngData {
    const unsigned char* bytes = nullptr;
    DWORD size = 0;
};

PngData FindPng(int id, int artDpi) {
    if (id == 0) {
        return {};
    }
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), ResourceTypeOf(artDpi));
    if (found == nullptr) {
        return {};
    }
    const DWORD size = ::SizeofResource(module, found);
    HGLOBAL loaded = ::LoadResource(module, found);
    const void* data = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (data == nullptr || size == 0) {
        return {};
    }
    return {static_cast<const unsigned char*>(data), size};
}

// Width and height from the PNG's header chunk, without decoding the picture.
SIZE PngSize(const PngData& png) {
    if (png.size < 24) {
        return SIZE{0, 0};
    }
    const auto word = [&png](int at) {
        return static_cast<LONG>((static_cast<unsigned>(png.bytes[at]) << 24) |
                                 (static_cast<unsigned>(png.bytes[at + 1]) << 16) |
                                 (static_cast<unsigned>(png.bytes[at + 2]) << 8) | png.bytes[at + 3]);
    };
    return SIZE{word(16), word(20)};
}

} // namespace

Gdiplus::Bitmap* LoadPngResource(int id, int artDpi) {
    const PngData png = FindPng(id, artDpi);
    const void* data = png.bytes;
    const DWORD size = png.size;
    if (data == nullptr) {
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

Gdiplus::Bitmap* LoadPngForDpi(int id, int dpi) {
    const int artDpi = ui::ArtScaleForDpi(dpi).dpi;
    Gdiplus::Bitmap* picture = LoadPngResource(id, artDpi);
    if (picture == nullptr && artDpi != ui::kBaseDpi) {
        picture = LoadPngResource(id);
    }
    if (picture == nullptr) {
        return nullptr;
    }
    const SIZE base = PngSize(FindPng(id, ui::kBaseDpi));
    if (base.cx <= 0 || base.cy <= 0) {
        return picture;
    }
    const int width = ui::ScaleForDpi(base.cx, dpi);
    const int height = ui::ScaleForDpi(base.cy, dpi);
    if (static_cast<int>(picture->GetWidth()) == width && static_cast<int>(picture->GetHeight()) == height) {
        return picture;
    }
    // Between two drawn scales: the larger one, scaled down.
    auto* scaled = new Gdiplus::Bitmap(width, height, PixelFormat32bppPARGB);
    {
        Gdiplus::Graphics graphics(scaled);
        graphics.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        graphics.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        graphics.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
        Gdiplus::ImageAttributes edges;
        edges.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
        graphics.DrawImage(picture, Gdiplus::Rect(0, 0, width, height), 0, 0, static_cast<INT>(picture->GetWidth()),
                           static_cast<INT>(picture->GetHeight()), Gdiplus::UnitPixel, &edges);
    }
    delete picture;
    if (scaled->GetLastStatus() != Gdiplus::Ok) {
        delete scaled;
        return nullptr;
    }
    return scaled;
}

HBITMAP LoadArtBitmap(int id, int dpi) {
    Gdiplus::Bitmap* picture = dpi == ui::kBaseDpi ? LoadPngResource(id) : LoadPngForDpi(id, dpi);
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

HICON LoadArtIcon(int id, int dpi) {
    Gdiplus::Bitmap* picture = dpi == ui::kBaseDpi ? LoadPngResource(id) : LoadPngForDpi(id, dpi);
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
