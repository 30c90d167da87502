// The diagnostic display of a shown hook window.
#pragma once
#include <windows.h>

void UpdateReportLine(HWND window, const char* text); // on reader threads
void UpdateKeyCodeLine(HWND window, DWORD keyCode, LONG repeatCount);
void PaintDisplay(HWND window);
