#include "Lantra.Images.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <windows.h>
#include <objbase.h>
#include <shlwapi.h>
#include <wincodec.h>

namespace lantra {

namespace {

template <class T> class TComPtr {
public:
    ~TComPtr()
    {
        if (FPtr) FPtr->Release();
    }
    T** operator&() { return &FPtr; }
    T* operator->() const { return FPtr; }
    T* Get() const { return FPtr; }
    explicit operator bool() const { return FPtr != nullptr; }

private:
    T* FPtr = nullptr;
};

// COM for the calling thread, undone only when this call started it.
class TComScope {
public:
    TComScope() : FHr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~TComScope()
    {
        if (SUCCEEDED(FHr)) CoUninitialize();
    }

private:
    HRESULT FHr;
};

} // namespace

// WIC chooses the reader by content; the first frame is converted to straight 8-bit BGRA, which is
// the high byte of every channel for the 16-bit formats as well.
bool LoadPlatformImagePixels(platform::TStream& Stream, uint8_t*& Pixels, int32_t& Width, int32_t& Height)
{
    Pixels = nullptr;
    Width = Height = 0;
    std::vector<uint8_t> Bytes;
    if (!ReadStreamRest(Stream, Bytes, 0x7FFFFFFF) || Bytes.empty()) return false;
    TComScope Com;
    TComPtr<IWICImagingFactory> Factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&Factory))))
        return false;
    TComPtr<IWICStream> Memory;
    if (FAILED(Factory->CreateStream(&Memory)) ||
        FAILED(Memory->InitializeFromMemory(Bytes.data(), DWORD(Bytes.size()))))
        return false;
    TComPtr<IWICBitmapDecoder> Decoder;
    if (FAILED(Factory->CreateDecoderFromStream(Memory.Get(), nullptr, WICDecodeMetadataCacheOnDemand, &Decoder)))
        return false;
    TComPtr<IWICBitmapFrameDecode> Frame;
    if (FAILED(Decoder->GetFrame(0, &Frame))) return false;
    TComPtr<IWICBitmapSource> Converted;
    if (FAILED(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, Frame.Get(), &Converted))) return false;
    UINT W = 0, H = 0;
    // CopyPixels takes the stride and the buffer size as 32-bit counts.
    if (FAILED(Converted->GetSize(&W, &H)) || W == 0 || H == 0 || W > 0x7FFFFFFF / 4 ||
        uint64_t(W) * H * 4 > 0xFFFFFFFFu)
        return false;
    const size_t Bytes32 = size_t(W) * size_t(H) * 4;
    uint8_t* Out = static_cast<uint8_t*>(std::calloc(Bytes32, 1));
    if (!Out) return false;
    if (FAILED(Converted->CopyPixels(nullptr, W * 4, UINT(Bytes32), Out))) {
        std::free(Out);
        return false;
    }
    PremultiplyBgra(Out, size_t(W) * size_t(H), true);
    Pixels = Out;
    Width = int32_t(W);
    Height = int32_t(H);
    return true;
}

} // namespace lantra
