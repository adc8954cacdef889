/*
 * Supplies an HTML document with images, style sheets, fonts and text measures, and passes its
 * drawing calls on to a canvas. Size, draw and SVG requests for images go through GetImage, which
 * resolves the URL to a key, looks in the tables, picks a loader by the kind of URL and then
 * records a handle or a failure under that key. Still images sit in FImages and animations in
 * FAnimatedImages; an animation that is dropped while still in use waits in FReleasedAnimations
 * for a later flush. Image handles are freed through Canvas, so the canvas must outlive the
 * container.
 */
#include "Lantra.NativeContainer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Lantra.AnimatedImage.h"
#include "Lantra.Background.h"
#include "Lantra.Borders.h"
#include "Lantra.DataUri.h"
#include "Lantra.ElSvg.h"
#include "Lantra.ElSvg.Renderer.h"
#include "Lantra.FontFace.h"
#include "Lantra.Gradient.h"
#include "Lantra.HtmlDocument.h"
#include "Lantra.Images.h"
#include "Lantra.PaintBox.h"
#include "Lantra.TextSegmentation.h"
#include "Lantra.Url.h"
#include "Rtl.Clock.h"

namespace lantra {

namespace {

// Five seconds in days: a failed URL is not tried again within it.
constexpr double RetryBlockDays = 0.00005787037037037037;

bool IsAsciiLetter(char C)
{
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
}

// Gives the value 0 to 15, or -1 for a character that is no hex digit, which UnescapePath uses to
// leave a stray percent sign alone.
int HexDigit(char C)
{
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

// substr cuts the length to what is there, so a text shorter than the prefix compares unequal
// instead of being read past its end.
bool StartsWith(std::string_view Text, std::string_view Prefix)
{
    return Text.substr(0, Prefix.size()) == Prefix;
}

bool IsPathDelimiter(char C)
{
    return C == '\\' || C == '/';
}

// The quarter-circle approximation of a rounded rectangle, clockwise from the top edge.
void RoundedRectPath(TLantraCanvas& C, const TLantraPosition& B, const TLantraCornerRadii& R)
{
    // K is the distance of a Bezier control point from the corner, as a share of the radius. With
    // a radius of 10 the control points lie about 4.48 from the corner, which brings the curve
    // close to a quarter of an ellipse. The X and Y radii are separate, so the corners may be
    // elliptical.
    constexpr float K = 1 - 0.5522848f;
    const float X = B.X, Y = B.Y, Rt = B.Right(), Bt = B.Bottom();
    C.BeginPath();
    C.MoveTo(X + R.TopLeftX, Y);
    C.LineTo(Rt - R.TopRightX, Y);
    C.CurveTo(Rt - R.TopRightX * K, Y, Rt, Y + R.TopRightY * K, Rt, Y + R.TopRightY);
    C.LineTo(Rt, Bt - R.BottomRightY);
    C.CurveTo(Rt, Bt - R.BottomRightY * K, Rt - R.BottomRightX * K, Bt, Rt - R.BottomRightX, Bt);
    C.LineTo(X + R.BottomLeftX, Bt);
    C.CurveTo(X + R.BottomLeftX * K, Bt, X, Bt - R.BottomLeftY * K, X, Bt - R.BottomLeftY);
    C.LineTo(X, Y + R.TopLeftY);
    C.CurveTo(X, Y + R.TopLeftY * K, X + R.TopLeftX * K, Y, X + R.TopLeftX, Y);
    C.ClosePath();
}

// Cuts blanks and control characters, the bytes up to 32, from both ends. The cast to unsigned
// matters: where char is signed, UTF-8 bytes from 0x80 up would be negative and be cut off as
// well.
std::string TrimControls(std::string_view S)
{
    size_t B = 0, E = S.size();
    while (B < E && static_cast<unsigned char>(S[B]) <= 32) ++B;
    while (E > B && static_cast<unsigned char>(S[E - 1]) <= 32) --E;
    return std::string(S.substr(B, E - B));
}

// The sizes are compared first, so the loop can index both strings by the same position.
bool SameFamily(const std::string& A, const std::string& B)
{
    if (A.size() != B.size()) return false;
    for (size_t I = 0; I < A.size(); ++I)
        if (LowerAsciiChar(A[I]) != LowerAsciiChar(B[I])) return false;
    return true;
}

// An empty file counts as a failure, just like one that can't be opened or read. An exception ends
// here as false with the stream cleared, so callers need only test the result.
bool ReadFileBytes(const std::string& Path, platform::TMemoryStream& Stream)
{
    try {
        platform::TFileStream F(Path, platform::fmOpenRead | platform::fmShareDenyNone);
        Stream.LoadFromStream(F);
        return Stream.Size() > 0;
    } catch (const std::exception&) {
        Stream.Clear();
        return false;
    }
}

bool IsAnimationStream(platform::TStream* S)
{
    return IsGifStream(S) || IsAnimatedPng(S) || IsAnimatedWebP(S);
}

} // namespace

// ---- unit routines

bool IsHttpUrl(std::string_view Url)
{
    return Url.size() > 7 && (StartsWith(Url, "http://") || StartsWith(Url, "https://"));
}

// Tells URLs that must be fetched from file paths. A scheme of one letter is taken for a drive, so
// "C:\pics\a.png" is a file, and data URLs carry their own content and are not remote either.
bool IsRemoteUrl(std::string_view Url)
{
    const TLantraUrl U = TLantraUrl::Parse(Url);
    if (!U.HasScheme() || U.Scheme.size() < 2) return false;
    return LowerCaseAscii(U.Scheme) != "data";
}

// Turns percent escapes into bytes: "my%20pic.png" becomes "my pic.png". An incomplete or invalid
// escape, as in "100%" or "%zz", is copied unchanged, and a plus sign is not treated as a blank.
// Escaped UTF-8 comes out right because each escape yields one byte.
std::string UnescapePath(std::string_view Text)
{
    if (Text.find('%') == std::string_view::npos) return std::string(Text);
    std::string Out;
    Out.reserve(Text.size());
    for (size_t I = 0; I < Text.size(); ++I) {
        if (Text[I] == '%' && I + 2 < Text.size()) {
            const int H = HexDigit(Text[I + 1]), L = HexDigit(Text[I + 2]);
            if (H >= 0 && L >= 0) {
                Out.push_back(static_cast<char>(H * 16 + L));
                // Skips the two digits; the loop's own increment then steps over the percent sign.
                I += 2;
                continue;
            }
        }
        Out.push_back(Text[I]);
    }
    return Out;
}

// Recognises a picture by its first bytes: 1 PNG, 2 JPEG, 3 BMP, 4 GIF, 5 SVG, 6 WebP, and 0 for
// anything else or a failed read. LoadFileImage and LoadImageFromStream test for 5 and 6 by
// number, so the codes must stay as they are.
uint8_t DetectImageFormat(platform::TStream& Stream)
{
    uint8_t B[12] = {};
    size_t N = 0;
    int64_t Pos = 0;
    try {
        Pos = Stream.Position();
        N = Stream.Read(B, sizeof B);
        // Only a peek: the position goes back to where the caller had it, so a decoder can read
        // the same bytes again.
        Stream.SetPosition(Pos);
    } catch (const std::exception&) {
        // Tries once more to restore the position after a failed read. A second failure is
        // swallowed, as the answer is 0 either way.
        try {
            Stream.SetPosition(Pos);
        } catch (const std::exception&) {}
        return 0;
    }
    // The tests for the first four bytes need no length checks of their own after this; only the
    // WebP test reads further and asks for 12.
    if (N < 4) return 0;
    if (B[0] == 0x89 && B[1] == 'P' && B[2] == 'N' && B[3] == 'G') return 1;
    if (B[0] == 0xFF && B[1] == 0xD8 && B[2] == 0xFF) return 2;
    if (B[0] == 'B' && B[1] == 'M') return 3;
    if (std::memcmp(B, "GIF8", 4) == 0) return 4;
    // An XML declaration is enough to count as SVG, as the root element may come later than the
    // bytes read here. The next line accepts a UTF-8 byte order mark followed by "<" in the same
    // way.
    if (B[0] == '<' && (std::memcmp(B + 1, "svg", 3) == 0 || std::memcmp(B + 1, "?xm", 3) == 0)) return 5;
    if (B[0] == 0xEF && B[1] == 0xBB && B[2] == 0xBF && B[3] == '<') return 5;
    // RIFF is a general container that also holds other data such as WAV sound, so the form type
    // at offset 8 has to match too.
    if (N >= 12 && std::memcmp(B, "RIFF", 4) == 0 && std::memcmp(B + 8, "WEBP", 4) == 0) return 6;
    return 0;
}

// Upper-cases the first character of each word and leaves the others as they are: "hello wORLD"
// becomes "Hello WORLD". Only white space starts a new word, so "well-known" becomes "Well-known".
std::string CapitalizeWords(const std::string& Text)
{
    std::string Out;
    Out.reserve(Text.size());
    size_t Pos = 0;
    bool WordStart = true;
    while (Pos < Text.size()) {
        const size_t Start = Pos;
        const uint32_t Cp = DecodeUtf8At(Text, Pos);
        // The whole code point is cut out as a piece, so a character of several bytes is never
        // split and its upper-case form may have a different byte length.
        const std::string Piece = Text.substr(Start, Pos - Start);
        if (Cp > 32 && WordStart) {
            const std::string Upper = UnicodeUpperCase(Piece);
            Out += Upper;
        } else {
            Out += Piece;
        }
        WordStart = Cp == ' ' || Cp == '\t' || Cp == '\n' || Cp == '\r' || Cp == '\f';
    }
    return Out;
}

void InstallNativeContainerProbe()
{
    // Lets the SVG code ask whether a host is this kind of container without knowing the class. A
    // null host gives false, since dynamic_cast of a null pointer yields null.
    SetSvgHostProbe(
        [](const TLantraContainer* Host) { return dynamic_cast<const TLantraNativeContainer*>(Host) != nullptr; });
}

// ---- construction

TLantraNativeContainer::TLantraNativeContainer(TLantraCanvas* ACanvas)
    : Canvas(ACanvas), ReadResource(ReadProgramResource), SystemDarkMode(IsSystemDarkMode)
{}

TLantraNativeContainer::~TLantraNativeContainer()
{
    // Forced, because no cursor may keep a frame alive past the container. The frames of both
    // animation lists have to be freed before the lists are cleared, while their handles can still
    // be read.
    FlushReleasedAnimations(true);
    FReleasedAnimations.clear();
    FFailedLoads.clear();
    for (auto& Entry : FAnimatedImages) FreeAnimationFrames(*Entry.second);
    FAnimatedImages.clear();
    if (Canvas)
        for (const auto& Entry : FImages) Canvas->FreeImage(Entry.second);
    FImages.clear();
    FPendingResources.clear();
    FCssCache.clear();
}

// ---- URLs

std::string TLantraNativeContainer::ResolveUrl(const std::string& Url, const std::string& Base) const
{
    // Measures a leading scheme: a letter, then letters, digits, plus, minus or dots. Only when
    // "://" follows is the URL taken as absolute, so the "C" of "C:\a.png" does not pass here.
    size_t N = 0;
    while (N < Url.size() && (IsAsciiLetter(Url[N]) || (N > 0 && ((Url[N] >= '0' && Url[N] <= '9') || Url[N] == '+' ||
                                                                  Url[N] == '-' || Url[N] == '.'))))
        ++N;
    if (N > 0 && Url.compare(N, 3, "://") == 0) return Url;
    // The base given by the caller, such as that of a style sheet, goes before the container's own
    // BaseUrl.
    const std::string& B = Base.empty() ? BaseUrl : Base;
    // Under a web base the URL is resolved as a URL and keeps its escapes. The cases further down
    // build file paths, which is why they remove the escapes.
    if (IsHttpUrl(B)) {
        const TLantraUrl R = TLantraUrl::Resolve(TLantraUrl::Parse(B), TLantraUrl::Parse(Url));
        return TLantraUrl::Build(R.Scheme, R.Authority, R.Path, R.Query, R.Fragment).Url;
    }
    if (StartsWith(Url, "//")) return "https:" + Url;
    if (!Url.empty() && IsPathDelimiter(Url[0])) return UnescapePath(Url);
    if (Url.size() >= 2 && Url[1] == ':') return UnescapePath(Url);
    // A relative path is joined to the base folder, with a separator only if the base lacks one:
    // "C:\docs" and "a%20b.png" give "C:\docs\a b.png".
    if (!B.empty()) return B + (IsPathDelimiter(B.back()) ? "" : "\\") + UnescapePath(Url);
    return UnescapePath(Url);
}

// Makes the key of the image tables. Registered images ("#name"), program resources ("@name") and
// data URLs are complete by themselves and must not be joined to a base, or the same picture would
// get a different key for each base.
std::string TLantraNativeContainer::ResolveResourceUrl(const std::string& Url, const std::string& Base) const
{
    if (Url.size() >= 2 && (Url[0] == '#' || Url[0] == '@')) return Url;
    if (Url.size() >= 6 && StartsWith(Url, "data:")) return Url;
    return ResolveUrl(Url, Base);
}

// ---- images

bool TLantraNativeContainer::FindImage(const std::string& Key, TLantraImageHandle& Handle) const
{
    // Animations are asked first, and their first frame stands for the still picture. An animation
    // without frames is passed over.
    if (const auto A = FAnimatedImages.find(Key); A != FAnimatedImages.end() && A->second->FrameCount() > 0) {
        Handle = A->second->GetFrame(0).Image;
        return true;
    }
    const auto I = FImages.find(Key);
    if (I == FImages.end()) return false;
    Handle = I->second;
    return true;
}

// Returns the handle for a URL, loading it on first use, or 0 if there is no picture. The load
// runs to its end within this call. The handle stays the container's, so callers must not free it.
TLantraImageHandle TLantraNativeContainer::GetImage(const std::string& Url, const std::string& Base)
{
    const std::string Key = ResolveResourceUrl(Url, Base);
    TLantraImageHandle Handle = 0;
    if (FindImage(Key, Handle)) return Handle;
    const platform::TDateTime Now = platform::GetClock().Now();
    // A recent failure is answered at once, so a missing picture does not cause a new fetch at
    // each layout or paint. The absolute difference keeps a clock that was set back from blocking
    // the URL for long.
    if (const auto F = FFailedLoads.find(Key); F != FFailedLoads.end() && std::fabs(Now - F->second) < RetryBlockDays)
        return 0;
    if (Url.size() >= 2 && Url[0] == '#') {
        Handle = LoadRegisteredImage(Url);
    } else if (Url.size() >= 2 && Url[0] == '@') {
        Handle = LoadResourceImage(Url.substr(1));
    } else if (Url.size() >= 6 && StartsWith(Url, "data:")) {
        if (auto S = DataUriToStream(Url)) Handle = LoadImageFromStream(S.get(), Key);
    } else if (IsRemoteUrl(Key)) {
        if (OnFetchUrl) {
            platform::TMemoryStream S;
            bool Success = false;
            OnFetchUrl(Key, S, Success);
            if (Success && S.Size() > 0) {
                // The handler leaves the stream at the end of what it wrote, so it is rewound
                // before decoding.
                S.SetPosition(0);
                Handle = LoadImageFromStream(&S, Key);
            }
        }
    } else {
        Handle = LoadFileImage(Key);
    }
    if (Handle != 0) {
        FFailedLoads.erase(Key);
        // An animation already owns its first frame through FAnimatedImages. Entered in FImages
        // too, the same handle would be freed twice.
        if (FAnimatedImages.find(Key) == FAnimatedImages.end()) FImages[Key] = Handle;
    } else {
        FFailedLoads[Key] = Now;
    }
    return Handle;
}

// Reads animations and WebP files through a stream and leaves the other formats to the canvas,
// which opens the file by name. That path also serves as the second attempt when the stream gave
// no handle. A file that can't be opened ends as 0.
TLantraImageHandle TLantraNativeContainer::LoadFileImage(const std::string& Key)
{
    if (!Canvas) return 0;
    TLantraImageHandle Handle = 0;
    try {
        platform::TFileStream S(Key, platform::fmOpenRead | platform::fmShareDenyNone);
        if (IsAnimationStream(&S))
            TryLoadAnimation(&S, Key, Handle);
        else if (DetectImageFormat(S) == 6)
            Handle = LoadImageFromStream(&S, Key);
    } catch (const std::exception&) {
        return 0;
    }
    if (Handle == 0) Handle = Canvas->LoadImageFile(Key);
    return Handle;
}

TLantraImageHandle TLantraNativeContainer::LoadImageFromStream(platform::TStream* Stream, const std::string& Url)
{
    if (!Canvas || !Stream || Stream->Size() <= 0) return 0;
    // SVG is tested first because it takes another way into the canvas: LoadSvg wants the text as
    // one block of memory. A memory stream is passed as it stands, and any other stream is copied
    // into one first.
    if (DetectImageFormat(*Stream) == 5) {
        if (auto* M = dynamic_cast<platform::TMemoryStream*>(Stream))
            return Canvas->LoadSvg(reinterpret_cast<const char*>(M->Memory()), static_cast<int32_t>(M->Size()));
        platform::TMemoryStream Copy;
        Copy.LoadFromStream(*Stream);
        return Canvas->LoadSvg(reinterpret_cast<const char*>(Copy.Memory()), static_cast<int32_t>(Copy.Size()));
    }
    if (IsAnimationStream(Stream)) {
        TLantraImageHandle First = 0;
        TryLoadAnimation(Stream, Url, First);
        // The handle decides, not the result of TryLoadAnimation: a file with a single frame
        // returns false but still delivers a picture in First.
        if (First != 0) return First;
    }
    // The checks and a failed animation load may have moved the position, so the still decoder
    // starts again from the beginning.
    Stream->SetPosition(0);
    return Canvas->LoadImage(Stream);
}

// Returns true only if the stream was stored as an animation under Url. With false, First may
// still hold a usable still picture: the first frame of a file with one frame, or of any animation
// loaded without a URL. First is 0 if nothing could be decoded.
bool TLantraNativeContainer::TryLoadAnimation(platform::TStream* Stream, const std::string& Url,
                                              TLantraImageHandle& First)
{
    First = 0;
    const int64_t Pos = Stream->Position();
    std::unique_ptr<TLantraAnimatedImage> Anim = Canvas->LoadAnimatedImage(Stream);
    if (!Anim) {
        // Puts the stream back where it was, so the caller can try another decoder on it.
        Stream->SetPosition(Pos);
        return false;
    }
    if (Anim->FrameCount() > 1 && !Url.empty()) {
        First = Anim->GetFrame(0).Image;
        // The pointer is taken before the move into the table, since Anim is empty afterwards and
        // the notification still needs the object.
        TLantraAnimatedImage* Raw = Anim.get();
        auto& Slot = FAnimatedImages[Url];
        if (Slot) FreeAnimationFrames(*Slot);
        Slot = std::move(Anim);
        if (OnAnimatedImageLoaded) OnAnimatedImageLoaded(Url, Raw);
        return true;
    }
    if (Anim->FrameCount() > 0) First = Anim->GetFrame(0).Image;
    // Not kept as an animation, so only the first frame lives on, as the caller's still picture.
    // The loop starts at 1 to spare it.
    for (int32_t I = 1; I < Anim->FrameCount(); ++I) Canvas->FreeImage(Anim->GetFrame(I).Image);
    return false;
}

// Frees the pictures of all frames through the canvas. Clear comes last, as the loop needs the
// handles that are in Frames.
void TLantraNativeContainer::FreeAnimationFrames(TLantraAnimatedImage& Anim)
{
    if (Canvas)
        for (const TLantraAnimFrame& F : Anim.Frames) Canvas->FreeImage(F.Image);
    Anim.Clear();
}

TLantraImageHandle TLantraNativeContainer::LoadRegisteredImage(const std::string& Key)
{
    const auto P = FPendingResources.find(Key);
    if (P == FPendingResources.end()) return 0;
    // The registered bytes are used once: they leave the pending table before decoding, and later
    // requests find the finished picture in the image tables. If decoding fails, the resource has
    // to be added again.
    std::unique_ptr<platform::TMemoryStream> S = std::move(P->second);
    FPendingResources.erase(P);
    S->SetPosition(0);
    return LoadImageFromStream(S.get(), Key);
}

// Loads a picture from the program's resources. A missing reader, an unknown name, empty data and
// an exception all lead to 0, which GetImage then records as a failed load.
TLantraImageHandle TLantraNativeContainer::LoadResourceImage(const std::string& Name)
{
    try {
        std::string Data;
        if (!ReadResource || !ReadResource(Name, Data) || Data.empty()) return 0;
        platform::TStringStream S(Data);
        // Decoded without a URL: a resource never becomes an animation.
        return LoadImageFromStream(&S, std::string());
    } catch (const std::exception&) {
        return 0;
    }
}

// Registers a copy of the stream under "#" and the name, so the caller may free its own stream
// afterwards. Decoding waits until GetImage first asks for the picture.
void TLantraNativeContainer::AddResource(const std::string& Name, platform::TStream& Stream)
{
    const std::string Key = "#" + Name;
    // Drops a picture already decoded under this name. Otherwise GetImage would go on finding the
    // old one and never reach the new bytes.
    RemoveResource(Name);
    auto Copy = std::make_unique<platform::TMemoryStream>();
    Copy->LoadFromStream(Stream);
    Copy->SetPosition(0);
    FPendingResources[Key] = std::move(Copy);
    // The name may have been asked for before it was registered. Without this, the picture would
    // stay missing until the retry block has run out.
    FFailedLoads.clear();
}

// Removes a resource in each form it can have: a stored animation, a decoded still picture or
// bytes not yet decoded. An unknown name does no harm, since each step looks for the key first.
void TLantraNativeContainer::RemoveResource(const std::string& Name)
{
    const std::string Key = "#" + Name;
    FlushReleasedAnimations(false);
    ReleaseAnimatedImage(Key);
    if (const auto I = FImages.find(Key); I != FImages.end()) {
        if (Canvas) Canvas->FreeImage(I->second);
        FImages.erase(I);
    }
    FPendingResources.erase(Key);
}

// Takes an animation out of the table. If the host reports it as still in use, the object is
// parked instead of destroyed, because a running cursor would otherwise be left with a dangling
// pointer.
void TLantraNativeContainer::ReleaseAnimatedImage(const std::string& Key)
{
    const auto A = FAnimatedImages.find(Key);
    if (A == FAnimatedImages.end()) return;
    if (OnIsAnimationInUse && OnIsAnimationInUse(A->second.get())) {
        FReleasedAnimations.push_back(std::move(A->second));
    } else {
        FreeAnimationFrames(*A->second);
    }
    // Comes after both branches: the entry is empty once its object has been moved away, and its
    // frames are freed by now in the other case.
    FAnimatedImages.erase(A);
}

// Frees the parked animations that are no longer in use, or all of them with Force. Without an
// in-use callback nothing can be reported as playing, so they all go.
void TLantraNativeContainer::FlushReleasedAnimations(bool Force)
{
    // Runs from the back, so erasing an entry does not shift those still to be visited.
    for (size_t I = FReleasedAnimations.size(); I-- > 0;) {
        TLantraAnimatedImage* A = FReleasedAnimations[I].get();
        if (Force || !OnIsAnimationInUse || !OnIsAnimationInUse(A)) {
            FreeAnimationFrames(*A);
            FReleasedAnimations.erase(FReleasedAnimations.begin() + static_cast<std::ptrdiff_t>(I));
        }
    }
}

// Drops the pictures that belong to a document but keeps the registered ones, whose keys start
// with "#". Their source bytes are gone after decoding, so they could not be loaded again. The
// style sheet cache is left as it is.
void TLantraNativeContainer::ReleaseDocumentResources()
{
    FFailedLoads.clear();
    for (auto I = FImages.begin(); I != FImages.end();) {
        if (StartsWith(I->first, "#")) {
            ++I;
            continue;
        }
        if (Canvas) Canvas->FreeImage(I->second);
        I = FImages.erase(I);
    }
    // The keys are collected first, since ReleaseAnimatedImage erases from the very map this loop
    // walks through.
    std::vector<std::string> Keys;
    for (const auto& A : FAnimatedImages)
        if (!StartsWith(A.first, "#")) Keys.push_back(A.first);
    for (const std::string& K : Keys) ReleaseAnimatedImage(K);
    FlushReleasedAnimations(false);
}

void TLantraNativeContainer::LoadImage(const std::string& Url, const std::string& Base, bool)
{
    // Only the side effect counts: the picture, or its failure, is in the tables when layout asks
    // for it. The unnamed flag is not used.
    GetImage(Url, Base);
}

void TLantraNativeContainer::GetImageSize(const std::string& Url, const std::string& Base, TLantraSizeF& Size)
{
    Size = TLantraSizeF();
    // The size stays 0 by 0 if there is no picture. The loaders give 0 without a canvas, so a
    // handle that is not 0 was loaded through one.
    if (const TLantraImageHandle H = GetImage(Url, Base)) Canvas->ImageSize(H, Size.Width, Size.Height);
}

void TLantraNativeContainer::GetImageSizeEx(const std::string& Url, const std::string& Base, TLantraSizeF& Size,
                                            bool& HasRatio, float& Ratio)
{
    // All outputs are set before the load, so a failed one leaves no values of an earlier picture
    // behind.
    Size = TLantraSizeF();
    HasRatio = false;
    Ratio = 0;
    const TLantraImageHandle H = GetImage(Url, Base);
    if (!H) return;
    Canvas->ImageSize(H, Size.Width, Size.Height);
    HasRatio = Canvas->ImageRatio(H, Ratio);
}

// Only looks up and never loads: the result is null for a still picture and for an animation that
// GetImage has not loaded yet. The pointer stays owned by the container.
TLantraAnimatedImage* TLantraNativeContainer::GetAnimatedImage(const std::string& Url, const std::string& Base)
{
    const auto A = FAnimatedImages.find(ResolveResourceUrl(Url, Base));
    return A == FAnimatedImages.end() ? nullptr : A->second.get();
}

TLantraAnimationCursorBase* TLantraNativeContainer::StartImageAnimation(TLantraElement* El, TLantraAnimatedImage* Anim)
{
    if (!Anim || !OnStartImageAnimation) return nullptr;
    return OnStartImageAnimation(El, Anim);
}

void TLantraNativeContainer::StopAnimation(TLantraAnimationCursorBase* Cursor)
{
    if (Cursor && OnStopAnimation) OnStopAnimation(Cursor);
}

// Hands the timeline over to the host, or to the base class if the host has set no callback.
// Ownership moves with it in both cases.
TLantraAnimationCursorBase* TLantraNativeContainer::StartTimedAnimation(TLantraElement* El,
                                                                        std::unique_ptr<TLantraAnimTimelineBase> T)
{
    if (OnStartTimedAnimation) return OnStartTimedAnimation(El, std::move(T));
    return TLantraContainer::StartTimedAnimation(El, std::move(T));
}

std::unique_ptr<TLantraAnimTimelineBase> TLantraNativeContainer::GetSvgImage(const std::string& Url,
                                                                             const std::string& Base)
{
    const TLantraImageHandle H = GetImage(Url, Base);
    if (!H) return nullptr;
    return CanvasSvgTimeline(Canvas->ImageSvgRenderer(H));
}

// Draws one background or image layer and returns 1, or 0 if nothing was drawn. A caller that
// already has the handle passes it in Image; with 0 it is looked up by URL. Time is used only for
// SVG pictures.
int32_t TLantraNativeContainer::DrawImage(TLantraDrawContext Ctx, const TLantraLayerGeometry& Layer,
                                          const std::string& Url, const std::string& Base, TLantraImageHandle Image,
                                          double Time)
{
    TLantraCanvas* Target = DrawTarget(Ctx);
    if (!Canvas || !Target) return 0;
    if (Image == 0) Image = GetImage(Url, Base);
    if (Image == 0) return 0;
    // The renderer belongs to the picture and is shared by all places that show it, so its time is
    // set anew before each drawing.
    if (TLantraCanvasSvgRenderer* R = Canvas->ImageSvgRenderer(Image)) SetCanvasSvgTime(R, Time);
    const TLantraPosition& T = Layer.Tile;
    if (T.Width <= 0 || T.Height <= 0) return 0;
    const bool TileX =
        Layer.Repeat == TLantraBackgroundRepeat::Repeat || Layer.Repeat == TLantraBackgroundRepeat::RepeatX;
    const bool TileY =
        Layer.Repeat == TLantraBackgroundRepeat::Repeat || Layer.Repeat == TLantraBackgroundRepeat::RepeatY;
    TLantraSavedCanvas Guard(*Target);
    Target->PushClip(Layer.ClipBox, Layer.Radii);
    if (Layer.Radii.IsRounded()) {
        RoundedRectPath(*Target, Layer.ClipBox, Layer.Radii);
        Target->PushPathClip(0);
    }
    // Along a repeating axis the area to cover is the clip box, along the other just the tile.
    // With RepeatX, a 16 by 16 tile at (10, 20) and a clip box of 200 by 100 at (0, 0), the area
    // is 200 by 16 at (0, 20).
    if (TileX || TileY) {
        const TLantraPosition& C = Layer.ClipBox;
        Target->DrawImageTiled(Image, T.X, T.Y, T.Width, T.Height, TileX ? C.X : T.X, TileY ? C.Y : T.Y,
                               TileX ? C.Width : T.Width, TileY ? C.Height : T.Height);
    } else {
        Target->DrawImage(Image, T.X, T.Y, T.Width, T.Height);
    }
    return 1;
}

// ---- style sheets

void TLantraNativeContainer::ImportCss(std::string& Text, const std::string& Url, std::string& Base)
{
    const std::string Key = ResolveUrl(Url, Base);
    Text.clear();
    if (const auto C = FCssCache.find(Key); C != FCssCache.end()) {
        Text = C->second.Text;
        // The cached base comes back with the text, so a hit leaves the caller in the same state
        // as a fresh load.
        Base = C->second.BaseUrl;
        return;
    }
    if (IsRemoteUrl(Key) && OnFetchUrl) {
        platform::TMemoryStream S;
        bool Success = false;
        OnFetchUrl(Key, S, Success);
        if (!Success || S.Size() <= 0) return;
        Text.assign(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
        const TLantraUrl U = TLantraUrl::Parse(Key);
        // Query and fragment are dropped, as they belong to the sheet and not to its folder.
        Base = TLantraUrl::Build(U.Scheme, U.Authority, UrlDirectory(U.Path), "", "").Url;
        FCssCache[Key] = {Text, Base};
        return;
    }
    platform::TMemoryStream S;
    // A remote URL gets here only when no fetch handler is set, and it must not be opened as a
    // file name.
    if (IsRemoteUrl(Key) || !ReadFileBytes(Key, S)) return;
    Text.assign(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
    const size_t Slash = Key.find_last_of("\\/");
    // Keeps the separator: "C:\css\main.css" gives "C:\css\". Without a separator the base is
    // empty, and ResolveUrl then falls back to BaseUrl.
    Base = Slash == std::string::npos ? std::string() : Key.substr(0, Slash + 1);
    FCssCache[Key] = {Text, Base};
}

// ---- fonts and text

bool TLantraNativeContainer::ReadUrlBytes(const std::string& Url, platform::TMemoryStream& Stream)
{
    if (IsRemoteUrl(Url) && OnFetchUrl) {
        bool Success = false;
        OnFetchUrl(Url, Stream, Success);
        return Success && Stream.Size() > 0;
    }
    return ReadFileBytes(Url, Stream);
}

// Tries the sources in their order and stops at the first one the canvas accepts. A source with a
// format other than "truetype" is skipped without a fetch. If none works the entry is marked as
// failed, which keeps CreateFont from choosing it again.
bool TLantraNativeContainer::LoadFontFace(TLantraFontFaceEntry& Entry)
{
    for (const TLantraFontFaceSrc& Src : Entry.Sources) {
        if (!Src.Format.empty() && Src.Format != "truetype") continue;
        platform::TMemoryStream S;
        if (!ReadUrlBytes(ResolveUrl(Src.Url, Entry.BaseUrl), S)) continue;
        uint64_t Handle = 0;
        if (Canvas && Canvas->AddFontMemResource(S.Memory(), static_cast<uint32_t>(S.Size()), Handle)) {
            Entry.Loaded = true;
            Entry.FontHandle = Handle;
            // The family name inside the font file may differ from the one the style sheet uses.
            // CreateFont needs this one to ask the canvas for the font.
            Entry.LoadedFamily = ReadFontFamilyName(S.Memory(), static_cast<size_t>(S.Size()));
            return true;
        }
    }
    Entry.Failed = true;
    return false;
}

// Creates a font after replacing the families declared by the document's font faces with the names
// inside their font files. Font faces are loaded here, on first use, and only for the families a
// description names.
TLantraFontHandle TLantraNativeContainer::CreateFont(const TLantraFontDescription& Description,
                                                     TLantraDocument* Document, TLantraFontMetrics& Metrics)
{
    TLantraFontDescription Copy = Description;
    auto* Html = dynamic_cast<TLantraHtmlDocument*>(Document);
    if (Html && !Html->FontFaces().Entries.empty()) {
        TLantraFontFaceEntries& Entries = Html->FontFaces().Entries;
        std::vector<std::string> Names;
        bool Replaced = false;
        size_t From = 0;
        // The last name ends at the size of the text, which puts From one past it and ends the
        // loop. An empty list still gives one empty name.
        while (From <= Copy.Family.size()) {
            size_t Comma = Copy.Family.find(',', From);
            if (Comma == std::string::npos) Comma = Copy.Family.size();
            std::string Name = TrimControls(std::string_view(Copy.Family).substr(From, Comma - From));
            if (Name.size() >= 2 && (Name[0] == '"' || Name[0] == '\'')) Name = Name.substr(1, Name.size() - 2);
            TLantraFontFaceEntry* Best = nullptr;
            // Chooses the best face and loads it if needed. A failed face is marked and the choice
            // made again without it, so the loop ends at the latest when no candidate is left.
            for (;;) {
                Best = nullptr;
                int64_t BestDistance = 0;
                for (auto& E : Entries) {
                    if (!SameFamily(E->Family, Name) || E->Failed || (E->Loaded && E->LoadedFamily.empty())) continue;
                    // The distance is the difference in weight, plus 10000 for the wrong style, so
                    // style outweighs weight. For weight 600 italic, a 400 italic face scores 200
                    // and a 700 upright one 10100, so the italic face wins. The first entry wins a
                    // tie.
                    const int64_t D = std::llabs(static_cast<int64_t>(E->Weight) - Copy.Weight) +
                                      (E->Style != Copy.Style ? 10000 : 0);
                    if (!Best || D < BestDistance) {
                        Best = E.get();
                        BestDistance = D;
                    }
                }
                // A freshly loaded face goes through the choice once more. If no family name could
                // be read from its file, it is now passed over and another face gets its turn.
                if (!Best || Best->Loaded) break;
                if (!LoadFontFace(*Best) || !Best->Loaded) Best->Failed = true;
            }
            if (Best) {
                Name = Best->LoadedFamily;
                Replaced = true;
            }
            // The quotes were removed for the comparison, so names with blanks get them back here.
            Names.push_back(Name.find(' ') != std::string::npos ? "\"" + Name + "\"" : Name);
            From = Comma + 1;
        }
        // If no name was replaced, the original family list goes to the canvas untouched.
        if (Replaced) {
            std::string Joined;
            for (const std::string& N : Names) Joined += (Joined.empty() ? "" : ", ") + N;
            Copy.Family = Joined;
        }
    }
    // Reset first, so a call without a canvas returns handle 0 together with default metrics.
    Metrics = TLantraFontMetrics();
    return Canvas ? Canvas->CreateFont(Copy, Metrics) : 0;
}

void TLantraNativeContainer::DeleteFont(TLantraFontHandle Font)
{
    if (Canvas) Canvas->ReleaseFont(Font);
}

// Takes the handle that LoadFontFace stored in FontHandle, not one that CreateFont returned.
void TLantraNativeContainer::ReleaseFontResource(uint64_t Handle)
{
    if (Canvas) Canvas->RemoveFontMemResource(Handle);
}

float TLantraNativeContainer::TextWidth(const std::string& Text, TLantraFontHandle Font)
{
    return Canvas ? Canvas->TextWidth(Text, Font) : 0;
}

void TLantraNativeContainer::DrawText(TLantraDrawContext Ctx, const std::string& Text, TLantraFontHandle Font,
                                      const TLantraWebColor& Color, const TLantraPosition& Box)
{
    if (TLantraCanvas* Target = DrawTarget(Ctx))
        Target->DrawText(Text, Font, Color, Box.X, Box.Y, Box.Width, Box.Height);
}

float TLantraNativeContainer::PtToPx(float Points)
{
    // Without a canvas 96 pixels per inch are assumed: 12 points become 16 pixels.
    return Canvas ? Canvas->PtToPx(Points) : Points * 96 / 72;
}

void TLantraNativeContainer::TransformText(std::string& Text, TLantraTextTransform Mode)
{
    switch (Mode) {
    case TLantraTextTransform::Capitalize:
        Text = CapitalizeWords(Text);
        break;
    case TLantraTextTransform::Uppercase:
        Text = UnicodeUpperCase(Text);
        break;
    case TLantraTextTransform::Lowercase:
        Text = UnicodeLowerCase(Text);
        break;
    case TLantraTextTransform::None:
        break;
    }
}

// ---- painting

void TLantraNativeContainer::DrawListMarker(TLantraDrawContext Ctx, const TLantraListMarker& M)
{
    TLantraCanvas* Target = DrawTarget(Ctx);
    if (!Target) return;
    // The shapes are drawn as wide as they are high, from the smaller side of the box and its top
    // left corner: a box of 12 by 8 gives a disc of 8.
    const float Size = std::min(M.Box.Width, M.Box.Height);
    switch (M.Kind) {
    case TLantraListStyleType::Circle:
        Target->DrawEllipse(M.Box.X, M.Box.Y, Size, Size, M.Color, 1.0f);
        break;
    case TLantraListStyleType::Disc:
        Target->FillEllipse(M.Box.X, M.Box.Y, Size, Size, M.Color);
        break;
    case TLantraListStyleType::Square:
        Target->FillRect(M.Box.X, M.Box.Y, Size, Size, M.Color);
        break;
    default:
        // The other kinds are written as the index and a dot, such as "3.", which needs a font;
        // without one nothing is drawn.
        if (M.Font)
            Target->DrawText(std::to_string(M.Index) + ".", M.Font, M.Color, M.Box.X, M.Box.Y, M.Box.Width,
                             M.Box.Height);
        break;
    }
}

void TLantraNativeContainer::DrawSolidFill(TLantraDrawContext Ctx, const TLantraLayerGeometry& Layer,
                                           const TLantraWebColor& Color)
{
    TLantraCanvas* Target = DrawTarget(Ctx);
    // A fully transparent colour would leave no mark, so the clip and the fill are spared.
    if (!Target || Color.Alpha == 0) return;
    TLantraSavedCanvas Guard(*Target);
    Target->PushClip(Layer.ClipBox, Layer.Radii);
    // The fill covers the whole border box, while the clip box decides how much of it is seen. The
    // radii thus stay those of the border box even if the clip box is smaller.
    const TLantraPosition& B = Layer.BorderBox;
    Target->FillRoundRectRadii(B.X, B.Y, B.Width, B.Height, Layer.Radii, Color);
}

void TLantraNativeContainer::DrawLinearGradient(TLantraDrawContext Ctx, const TLantraLayerGeometry& Layer,
                                                const TLantraLinearGradientLayer& Gradient)
{
    TLantraCanvas* Target = DrawTarget(Ctx);
    if (!Target) return;
    TLantraSavedCanvas Guard(*Target);
    Target->PushClip(Layer.ClipBox, Layer.Radii);
    const TLantraPosition& T = Layer.Tile;
    // The tile sets the extent of the gradient and the clip box only cuts it, so a smaller clip
    // does not squeeze the colours.
    Target->FillLinearGradient(T.X, T.Y, T.Width, T.Height, Layer.Radii, &Gradient);
}

void TLantraNativeContainer::DrawRadialGradient(TLantraDrawContext Ctx, const TLantraLayerGeometry& Layer,
                                                const TLantraRadialGradientLayer& Gradient)
{
    TLantraCanvas* Target = DrawTarget(Ctx);
    if (!Target) return;
    TLantraSavedCanvas Guard(*Target);
    Target->PushClip(Layer.ClipBox, Layer.Radii);
    const TLantraPosition& T = Layer.Tile;
    Target->FillRadialGradient(T.X, T.Y, T.Width, T.Height, Layer.Radii, &Gradient);
}

void TLantraNativeContainer::DrawConicGradient(TLantraDrawContext Ctx, const TLantraLayerGeometry& Layer,
                                               const TLantraConicGradientLayer& Gradient)
{
    TLantraCanvas* Target = DrawTarget(Ctx);
    if (!Target) return;
    TLantraSavedCanvas Guard(*Target);
    Target->PushClip(Layer.ClipBox, Layer.Radii);
    const TLantraPosition& T = Layer.Tile;
    Target->FillConicGradient(T.X, T.Y, T.Width, T.Height, Layer.Radii, &Gradient);
}

void TLantraNativeContainer::DrawBorders(TLantraDrawContext Ctx, const TLantraBorders& Borders,
                                         const TLantraPosition& Box, bool Root)
{
    if (TLantraCanvas* Target = DrawTarget(Ctx)) Target->DrawBorders(Borders, Box, Root);
}

void TLantraNativeContainer::FillRect(TLantraDrawContext Ctx, const TLantraWebColor& Color, const TLantraPosition& Box)
{
    if (TLantraCanvas* Target = DrawTarget(Ctx)) Target->FillRect(Box.X, Box.Y, Box.Width, Box.Height, Color);
}

void TLantraNativeContainer::DrawLine(TLantraDrawContext Ctx, const TLantraWebColor& Color,
                                      TLantraTextDecorationStyle Style, float X1, float Y1, float X2, float Y2,
                                      float Width)
{
    if (TLantraCanvas* Target = DrawTarget(Ctx))
        Target->DrawLine(X1, Y1, X2, Y2, Color, Width, static_cast<int32_t>(Style));
}

// Opens a group that is blended as a whole with the given opacity. No draw context is passed in,
// so the target comes from PaintCanvas(), as with the clip, state and transform calls below. Each
// call needs its PopLayer.
void TLantraNativeContainer::PushLayer(float Opacity)
{
    if (TLantraCanvas* Target = PaintCanvas()) Target->PushOpacityLayer(Opacity);
}

void TLantraNativeContainer::PopLayer()
{
    if (TLantraCanvas* Target = PaintCanvas()) Target->PopLayer();
}

void TLantraNativeContainer::SetClip(const TLantraPosition& Box, const TLantraCornerRadii& Radii)
{
    TLantraCanvas* Target = PaintCanvas();
    if (!Target) return;
    // The state is saved before the clip is set, because DeleteClip removes the clip by restoring
    // that state. The two must be paired and nest properly with SaveState and RestoreState.
    Target->SaveState();
    Target->PushClip(Box, Radii);
}

void TLantraNativeContainer::DeleteClip()
{
    if (TLantraCanvas* Target = PaintCanvas()) Target->RestoreState();
}

void TLantraNativeContainer::SaveState()
{
    if (TLantraCanvas* Target = PaintCanvas()) Target->SaveState();
}

void TLantraNativeContainer::RestoreState()
{
    if (TLantraCanvas* Target = PaintCanvas()) Target->RestoreState();
}

void TLantraNativeContainer::Transform(float A, float B, float C, float D, float E, float F)
{
    if (TLantraCanvas* Target = PaintCanvas()) Target->Transform(A, B, C, D, E, F);
}

bool TLantraNativeContainer::SupportsTransforms()
{
    TLantraCanvas* Target = PaintCanvas();
    return Target && Target->CanTransform();
}

// Paints a document onto any canvas, for instance one other than Canvas. Target is passed on as
// the draw context and also set as FPaintCanvas for the duration of the call, for the methods that
// receive no context.
void TLantraNativeContainer::PaintDocument(TLantraDocument& Document, TLantraCanvas& Target,
                                           const TLantraPosition& Clip, float X, float Y)
{
    // Restored on every way out; a paint inside a paint (a page drawn into its own thumbnail) nests.
    struct TBound {
        TLantraCanvas*& Slot;
        TLantraCanvas* Saved;
        ~TBound() { Slot = Saved; }
    } Bound{FPaintCanvas, std::exchange(FPaintCanvas, &Target)};
    Document.Paint(&Target, Clip, X, Y);
}

// ---- host notifications and media

void TLantraNativeContainer::SetCaption(const std::string& Text)
{
    // Stored before the notification, so the handler can already read the new caption.
    Caption = Text;
    if (OnCaptionChanged) OnCaptionChanged();
}

void TLantraNativeContainer::OnAnchorClick(const std::string& Url, TLantraElement* Element)
{
    if (OnAnchorClickHook) OnAnchorClickHook(Element, Url);
}

bool TLantraNativeContainer::OnElementClick(TLantraElement* Element)
{
    // Without a hook the click counts as not handled.
    return OnElementClickHook ? OnElementClickHook(Element) : false;
}

void TLantraNativeContainer::GetViewport(TLantraPosition& Box)
{
    Box = Position(0, 0, ViewportWidth, ViewportHeight);
}

// Describes the output for media queries. The device size is given as the viewport size, so
// queries for width and device width see the same numbers. The colour scheme is read afresh on
// each call.
void TLantraNativeContainer::GetMediaFeatures(TLantraMediaFeatures& F)
{
    F.Clear();
    F.MediaType = MediaType;
    F.Width = F.DeviceWidth = ViewportWidth;
    F.Height = F.DeviceHeight = ViewportHeight;
    F.Color = 8;
    F.ColorIndex = 0;
    F.Monochrome = 0;
    F.Resolution = 96.0f;
    switch (ColorScheme) {
    case lcsLight:
        F.PrefersDark = 0;
        break;
    case lcsDark:
        F.PrefersDark = 1;
        break;
    default:
        // Neither light nor dark is forced, so the system is asked through the replaceable
        // callback; with no callback set, light is assumed.
        F.PrefersDark = SystemDarkMode && SystemDarkMode() ? 1 : 0;
        break;
    }
}

// Always reports English with no culture, whatever the system's language is.
void TLantraNativeContainer::GetLanguage(std::string& Language, std::string& Culture)
{
    Language = "en";
    Culture.clear();
}

} // namespace lantra
