// A C++ host linked with the import library (libQuenvale.dll.a), from
// Quenvale.h alone: the exports link under their C names from C++, and the
// declarations have the types the header gives for GetProcAddress. The
// destroy export, with no window, returns 1: exit code 0.
#include <type_traits>
#include "../../include/Quenvale.h"

static_assert(std::is_same<decltype(&Quenvale_CreateWindow), QuenvaleCreateWindowFn>::value,
              "Quenvale_CreateWindow has the type QuenvaleCreateWindowFn");
static_assert(std::is_same<decltype(&Quenvale_DestroyWindow), QuenvaleDestroyWindowFn>::value,
              "Quenvale_DestroyWindow has the type QuenvaleDestroyWindowFn");

int main() {
    QuenvaleCreateWindowFn create = Quenvale_CreateWindow;
    return create != nullptr && Quenvale_DestroyWindow() == 1 ? 0 : 1;
}
