/*
 * Turns a window's client area, or whatever a callback draws, into a Picture of plain 32-bit
 * pixels that can be compared or saved as a PNG. Both ways of capturing end in ReadBitmap, which
 * brings the pixels into one form, so their pictures can be compared directly. SavePng builds the
 * whole file in memory without compressing anything, and so needs no image library.
 */
#include "window_capture.h"

static bool ReadBitmap(HDC source, int width, int height, Picture* picture) {
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = NULL;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    if (bitmap == NULL) {
        DeleteDC(memory);
        return false;
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    bool ok = BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY) != FALSE;
    // GDI may batch drawing calls, so the copy has to be flushed before the bitmap's memory is
    // read directly.
    GdiFlush();
    picture->width = width;
    picture->height = height;
    const uint32_t* p = (const uint32_t*)bits;
    // The memory belongs to the bitmap and goes with it, so the pixels are copied first. Rows of
    // 32-bit pixels have no padding, which lets one run cover them all.
    picture->pixels.assign(p, p + (size_t)width * height);
    // The top byte carries no colour and its content is not defined; left in, it could make equal
    // colours compare as different.
    for (uint32_t& v : picture->pixels)
        v &= 0x00FFFFFF;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return ok;
}

bool CaptureClientArea(HWND window, Picture* picture) {
    RECT r;
    if (!GetClientRect(window, &r))
        return false;
    // Has a pending paint done now, so that the capture does not show outdated content.
    UpdateWindow(window);
    HDC dc = GetDC(window);
    bool ok = ReadBitmap(dc, r.right - r.left, r.bottom - r.top, picture);
    ReleaseDC(window, dc);
    return ok;
}

bool DrawPicture(int width, int height, void (*draw)(HDC dc, void* context), void* context,
                 Picture* picture) {
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    // Made to match the screen, because a new memory DC holds a monochrome bitmap and one made to
    // match it would lose the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    SelectObject(memory, GetStockObject(SYSTEM_FONT));
    draw(memory, context);
    bool ok = ReadBitmap(memory, width, height, picture);
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return ok;
}

long CountDifferentPixels(const Picture& a, const Picture& b) {
    // Keeps a size mismatch apart from a count: 0 means the same size and the same pixels.
    if (a.width != b.width || a.height != b.height)
        return -1;
    long n = 0;
    for (size_t i = 0; i < a.pixels.size(); i++)
        n += a.pixels[i] != b.pixels[i];
    return n;
}

static uint32_t Crc32(const uint8_t* data, size_t length, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < length; i++) {
        crc ^= data[i];
        for (int k = 0; k < 8; k++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

static void PutBig32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back((uint8_t)(v >> 24));
    out.push_back((uint8_t)(v >> 16));
    out.push_back((uint8_t)(v >> 8));
    out.push_back((uint8_t)v);
}

static void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    // The length counts the data alone, while the checksum also covers the four type letters. An
    // empty chunk thus has length 0 but still a checksum over its type.
    PutBig32(out, (uint32_t)data.size());
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    PutBig32(out, Crc32(body.data(), body.size()));
}

bool SavePng(const std::string& path, const Picture& picture) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < picture.height; y++) {
        raw.push_back(0); // filter: none
        for (int x = 0; x < picture.width; x++) {
            uint32_t v = picture.pixels[(size_t)y * picture.width + x];
            raw.push_back((uint8_t)(v >> 16));
            raw.push_back((uint8_t)(v >> 8));
            raw.push_back((uint8_t)v);
        }
    }
    // zlib stream of stored deflate blocks, at most 65535 bytes each.
    std::vector<uint8_t> z = {0x78, 0x01};
    size_t at = 0;
    do {
        size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        // The flag marks the last block. A 100 by 300 picture has 300 rows of 301 bytes, 90300 in
        // all, which make a block of 65535 and a final one of 24765.
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.push_back((uint8_t)n);
        z.push_back((uint8_t)(n >> 8));
        // The length is followed by its complement, both low byte first: 24765 is 0x60BD, written
        // BD 60 42 9F.
        z.push_back((uint8_t)~n);
        z.push_back((uint8_t)(~n >> 8));
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
        at += n;
    } while (at < raw.size());
    // The Adler-32 sum closing the zlib stream runs over the raw rows with their filter bytes, not
    // over the block headers, and is stored high byte first, unlike the lengths.
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(z, (b << 16) | a);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBig32(header, (uint32_t)picture.width);
    PutBig32(header, (uint32_t)picture.height);
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB
    PutChunk(png, "IHDR", header);
    PutChunk(png, "IDAT", z);
    PutChunk(png, "IEND", {});
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // A write that stores only part of the bytes counts as a failure too.
    bool ok = WriteFile(file, png.data(), (DWORD)png.size(), &written, NULL) && written == png.size();
    CloseHandle(file);
    return ok;
}
