// Reading back a window's client pixels and saving pictures as PNG, for the
// display tests and the demo.
#pragma once
#include <windows.h>
#include <stdint.h>
#include <string>
#include <vector>

struct Picture {
    int width, height;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, rows top to bottom
};

// The client area of a shown window as it is on the screen now, copied
// from its DC with BitBlt after the window has painted.
bool CaptureClientArea(HWND window, Picture* picture);

// Draws into a memory bitmap of the given size: `draw` gets a DC with a
// 32-bit bitmap selected and the default font of a window DC.
bool DrawPicture(int width, int height, void (*draw)(HDC dc, void* context), void* context,
                 Picture* picture);

// Writes the picture as an 8-bit RGB PNG (stored, uncompressed deflate).
bool SavePng(const std::string& path, const Picture& picture);

// Number of pixels that differ between two pictures of the same size; -1
// when the sizes differ.
long CountDifferentPixels(const Picture& a, const Picture& b);
