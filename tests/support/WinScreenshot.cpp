/*
 * Copies a rectangle of the screen into memory with GDI and encodes it as a PNG through the
 * Windows Imaging Component. SaveWindowPng takes the window's rectangle, gets the pixels from
 * CaptureScreen and hands them to the encoder. An empty pixel vector is the sign of failure
 * between the two.
 */
#include "support/WinScreenshot.h"

#include <wincodec.h>

#include <vector>

namespace quarvel::testing {

namespace {

// Releases its interface at the end of the scope. The address operator exposes the raw pointer for
// out parameters without releasing an earlier one, so fill each object only once.
template <typename T>
struct Com {
    T* p = nullptr;
    ~Com() {
        if (p) p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

}  // namespace

std::vector<std::uint32_t> CaptureScreen(const RECT& area) {
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    if (width <= 0 || height <= 0) return {};
    // GDI batches a thread's drawing calls; this carries out the pending ones before the screen is
    // read.
    GdiFlush();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    const bool copied =
        BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    // A bitmap has to be out of the device context before it can be deleted.
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    std::vector<std::uint32_t> pixels;
    if (copied) {
        const auto* first = static_cast<const std::uint32_t*>(bits);
        // The bits belong to the bitmap, so they are copied before DeleteObject. Rows of 32-bit
        // pixels need no padding, so width times height covers them.
        pixels.assign(first, first + static_cast<std::size_t>(width) * height);
        // The top byte of a BI_RGB pixel carries no colour and may hold anything; clearing it
        // makes pixels comparable.
        for (auto& p : pixels) p &= 0x00FFFFFFu;
    }
    DeleteObject(bitmap);
    return pixels;
}

bool SaveWindowPng(HWND window, const std::filesystem::path& file) {
    RECT r{};
    if (!GetWindowRect(window, &r)) return false;
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    std::vector<std::uint32_t> pixels = CaptureScreen(r);
    const bool copied = !pixels.empty();
    void* bits = pixels.data();

    bool saved = false;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        // These live in an inner block so that they are released before CoUninitialize.
        Com<IWICImagingFactory> factory;
        Com<IWICBitmap> image;
        Com<IWICStream> stream;
        Com<IWICBitmapEncoder> encoder;
        Com<IWICBitmapFrameEncode> frame;
        const UINT stride = static_cast<UINT>(width) * 4;
        // The chain stops at the first failure, so no later step uses an interface that was not
        // obtained. The frame must be committed before the encoder.
        saved =
            copied &&
            SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_PPV_ARGS(&factory.p))) &&
            SUCCEEDED(factory->CreateBitmapFromMemory(
                static_cast<UINT>(width), static_cast<UINT>(height), GUID_WICPixelFormat32bppBGR,
                stride, stride * static_cast<UINT>(height), static_cast<BYTE*>(bits), &image)) &&
            SUCCEEDED(factory->CreateStream(&stream)) &&
            SUCCEEDED(stream->InitializeFromFilename(file.wstring().c_str(), GENERIC_WRITE)) &&
            SUCCEEDED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) &&
            SUCCEEDED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) &&
            SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) &&
            SUCCEEDED(frame->Initialize(nullptr)) &&
            SUCCEEDED(frame->WriteSource(image.p, nullptr)) && SUCCEEDED(frame->Commit()) &&
            SUCCEEDED(encoder->Commit());
    }
    CoUninitialize();
    return saved;
}

}  // namespace quarvel::testing
