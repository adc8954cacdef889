// The floors of the windows bench (scripts/bench-windows): a program that opens, when the bench
// posts it the message, either an empty window (GDI fills its client area) or a window that one
// Direct2D render target paints with a page of text, made the way the program makes its own: one
// factory for the process, a device-context target bound at paint time. The bench times the
// message to the first complete paint, as it times the program's windows from their command.
//
//   tallyra_tour_floor.exe        (stays until WM_CLOSE reaches its control window)

#include "Tour.Shared.h"

#include <windows.h>
#include <d2d1.h>
#include <dwrite.h>

#include <string>

namespace {

ID2D1Factory* Factory = nullptr;
IDWriteFactory* Write = nullptr;
IDWriteTextFormat* Format = nullptr;
HWND Shown = nullptr;
bool ShownD2D = false;

template <class T> void Release(T*& P)
{
    if (P) P->Release();
    P = nullptr;
}

// The first face of the system's collection: the prefix has no fixed face to name.
std::wstring FirstFamily()
{
    std::wstring Name = L"Tahoma";
    IDWriteFontCollection* Fonts = nullptr;
    IDWriteFontFamily* Family = nullptr;
    IDWriteLocalizedStrings* Names = nullptr;
    wchar_t Text[128] = L"";
    if (SUCCEEDED(Write->GetSystemFontCollection(&Fonts, FALSE)) && Fonts->GetFontFamilyCount() > 0 &&
        SUCCEEDED(Fonts->GetFontFamily(0, &Family)) && SUCCEEDED(Family->GetFamilyNames(&Names)) &&
        SUCCEEDED(Names->GetString(0, Text, 128)))
        Name = Text;
    Release(Names);
    Release(Family);
    Release(Fonts);
    return Name;
}

void PaintD2D(HWND W, HDC DC)
{
    if (!Factory && FAILED(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED, __uuidof(ID2D1Factory), nullptr,
                                             reinterpret_cast<void**>(&Factory))))
        return;
    if (!Write && FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                             reinterpret_cast<IUnknown**>(&Write))))
        return;
    if (!Format)
        Write->CreateTextFormat(FirstFamily().c_str(), nullptr, DWRITE_FONT_WEIGHT_NORMAL, DWRITE_FONT_STYLE_NORMAL,
                                DWRITE_FONT_STRETCH_NORMAL, 12, L"en-us", &Format);
    const D2D1_RENDER_TARGET_PROPERTIES Props = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_DEFAULT, D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED),
        96, 96);
    ID2D1DCRenderTarget* Target = nullptr;
    ID2D1SolidColorBrush* Brush = nullptr;
    RECT R;
    GetClientRect(W, &R);
    if (SUCCEEDED(Factory->CreateDCRenderTarget(&Props, &Target)) && SUCCEEDED(Target->BindDC(DC, &R)) &&
        SUCCEEDED(Target->CreateSolidColorBrush(D2D1::ColorF(0, 0, 0), &Brush)) && Format) {
        Target->BeginDraw();
        Target->Clear(D2D1::ColorF(1, 1, 1));
        const std::wstring Line = L"The quick brown fox jumps over the lazy dog, 0123456789 kB/s.";
        for (int I = 0; I < 30; ++I)
            Target->DrawText(Line.c_str(), UINT32(Line.size()), Format,
                             D2D1::RectF(8, 8 + 14.0f * I, float(R.right), float(R.bottom)), Brush);
        Target->EndDraw();
    }
    Release(Brush);
    Release(Target);
}

LRESULT CALLBACK FloorWindowProc(HWND W, UINT Msg, WPARAM WP, LPARAM LP)
{
    if (Msg == WM_PAINT) {
        PAINTSTRUCT PS;
        HDC DC = BeginPaint(W, &PS);
        if (ShownD2D) {
            PaintD2D(W, DC);
        } else {
            RECT R;
            GetClientRect(W, &R);
            FillRect(DC, &R, HBRUSH(GetStockObject(WHITE_BRUSH)));
        }
        EndPaint(W, &PS);
        return 0;
    }
    if (Msg == WM_ERASEBKGND) return 1;
    return DefWindowProcW(W, Msg, WP, LP);
}

LRESULT CALLBACK ControlProc(HWND W, UINT Msg, WPARAM WP, LPARAM LP)
{
    if (Msg == tour::WM_FLOOR_OPEN) {
        if (Shown) DestroyWindow(Shown);
        ShownD2D = WP != 0;
        Shown = CreateWindowExW(0, L"TallyraTourFloorWindow", ShownD2D ? L"Direct2D floor" : L"Empty floor",
                                WS_OVERLAPPEDWINDOW, 40, 40, 640, 480, nullptr, nullptr, GetModuleHandleW(nullptr),
                                nullptr);
        ShowWindow(Shown, SW_SHOWNORMAL);
        return 0;
    }
    if (Msg == tour::WM_FLOOR_SHUT) {
        if (Shown) DestroyWindow(Shown);
        Shown = nullptr;
        return 0;
    }
    if (Msg == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(W, Msg, WP, LP);
}

} // namespace

int WINAPI wWinMain(HINSTANCE Instance, HINSTANCE, PWSTR, int)
{
    WNDCLASSW Floor{};
    Floor.lpfnWndProc = FloorWindowProc;
    Floor.hInstance = Instance;
    Floor.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    Floor.lpszClassName = L"TallyraTourFloorWindow";
    RegisterClassW(&Floor);
    WNDCLASSW Control{};
    Control.lpfnWndProc = ControlProc;
    Control.hInstance = Instance;
    Control.lpszClassName = tour::FloorControlClass;
    RegisterClassW(&Control);
    // A hidden top-level window (not message-only), so that the bench finds it among the process's.
    CreateWindowExW(0, tour::FloorControlClass, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, Instance, nullptr);
    MSG M;
    while (GetMessageW(&M, nullptr, 0, 0) > 0) {
        TranslateMessage(&M);
        DispatchMessageW(&M);
    }
    Release(Format);
    Release(Write);
    Release(Factory);
    return 0;
}
