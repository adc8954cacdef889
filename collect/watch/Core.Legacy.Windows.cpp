/*
 * Asks the shell through ITrayDeskBand whether the old desk band is shown and hides it only then,
 * on a thread where COM must already be initialised.
 */
#include "Core.Legacy.h"

#include "Os.Error.h"
#include "Rtl.Exception.h"

#include <windows.h>
#include <shobjidl.h>

namespace tallyra {

namespace {

// The class identifier of the previous generation's desk band.
const CLSID OldDeskBandClsid = {0x6b1c7d5e, 0x2f0a, 0x4c8e, {0x9a, 0x31, 0x5d, 0x7e, 0x40, 0xb2, 0x8c, 0x16}};
const CLSID TrayDeskBandClsid = {0xe6442437, 0x6c68, 0x4f52, {0x94, 0xdd, 0x2c, 0xfe, 0xd2, 0x67, 0xef, 0xb9}};
const IID TrayDeskBandIid = {0x6d67e846, 0x5b9c, 0x4db8, {0x9c, 0xbc, 0xdd, 0xe1, 0x2f, 0x42, 0x54, 0xf1}};

} // namespace

bool TLegacyDeskBand::Hide()
{
    ITrayDeskBand* Bands = nullptr;
    const HRESULT Created = CoCreateInstance(TrayDeskBandClsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                             TrayDeskBandIid, reinterpret_cast<void**>(&Bands));
    // Failing to reach the shell's object throws, with the HRESULT as the exception's code, while
    // a band that is not shown or will not hide just gives false.
    if (FAILED(Created) || !Bands)
        throw platform::EOSError("ITrayDeskBand: " + platform::SystemErrorMessage(static_cast<int32_t>(Created)),
                                 static_cast<uint32_t>(Created));
    bool Result = false;
    // S_FALSE, the answer for a band that is not shown, is a success code too, so SUCCEEDED could
    // not tell the two apart.
    if (Bands->IsDeskBandShown(OldDeskBandClsid) == S_OK) Result = SUCCEEDED(Bands->HideDeskBand(OldDeskBandClsid));
    Bands->Release();
    return Result;
}

} // namespace tallyra
