/* A host built with the MSVC ABI (clang for i686-pc-windows-msvc or
 * x86_64-pc-windows-msvc, lld-link) against the Quenvale.lib of its width,
 * with no C runtime: it calls both exports and ends
 * with 10 x (destroy's result) + (a window was made). Beside the built DLL
 * there is no Quenvale.CFG, so the expected exit code is 10. */
typedef void* HWND;
__declspec(dllimport) HWND __cdecl Quenvale_CreateWindow(void);
__declspec(dllimport) int __cdecl Quenvale_DestroyWindow(void);
__declspec(dllimport) void __stdcall ExitProcess(unsigned code);

void __stdcall entry(void) {
    HWND window = Quenvale_CreateWindow();
    ExitProcess(Quenvale_DestroyWindow() * 10 + (window != 0));
}
