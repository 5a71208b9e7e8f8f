// Starts Wine's desktop and display driver once before the tests run, so the
// helper processes that stay behind are not children of a test whose output
// CTest reads to its end.
#include <windows.h>

int main() {
  ReleaseDC(nullptr, GetDC(GetDesktopWindow()));
  DeleteDC(CreateDCW(L"DISPLAY", nullptr, nullptr, nullptr));
}
