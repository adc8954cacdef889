// The native container's resource side on the recording canvas: URL resolution, where the bytes of
// a resource come from ("#name" streams, "@" program resources through the reader seam, data URIs,
// files, the fetch hook), the caches with the 5-second block on failed loads (on a fake clock),
// animations that survive or not, style-sheet imports, fonts from @font-face, and the drawing
// operations as the canvas receives them.

#include <gtest/gtest.h>

#include <stdexcept>

#include "Lantra.AnimatedImage.h"
#include "Lantra.Background.h"
#include "Lantra.Borders.h"
#include "Lantra.FontFace.h"
#include "Lantra.HtmlDocument.h"
#include "Lantra.NativeContainer.h"
#include "Lantra.RecordingCanvas.h"
#include "Rtl.Clock.h"
#include "Testkit.Globals.h"
#include "Testkit.Process.h"
#include "Testkit.Scratch.h"

using namespace lantra;

// The SVG renderer's header and the style headers cannot meet in one unit.
namespace lantra {
void RegisterSvgCanvasRenderer();
}

namespace {

std::string DataFile(const std::string& Name)
{
    return testkit::LocalPath(std::string(TALLYRA_TEST_DIR) + "/data/" + Name);
}

std::string FileBytes(const std::string& Name)
{
    platform::TMemoryStream S;
    S.LoadFromFile(DataFile(Name));
    return std::string(reinterpret_cast<const char*>(S.Memory()), static_cast<size_t>(S.Size()));
}

// The clock stands still unless a test moves it, so the 5-second block is exact.
struct TClockGuard {
    platform::TFakeClock Clock;
    platform::IClock* Old;
    TClockGuard() : Old(platform::SetClock(&Clock)) {}
    ~TClockGuard() { platform::SetClock(Old); }
    void Advance(double Seconds) { Clock.SetNow(Clock.Now() + Seconds / 86400.0); }
};

struct TFixture : ::testing::Test {
    TClockGuard Time;
    TLantraRecordingCanvas Canvas;
    TLantraNativeContainer C{&Canvas};
    int Fetches = 0;
    std::map<std::string, std::string> Remote; // what the fetch hook answers, by URL
    TFixture()
    {
        RegisterSvgCanvasRenderer();
        C.ReadResource = [](const std::string&, std::string&) { return false; };
    }
    void ServeRemote()
    {
        C.OnFetchUrl = [this](const std::string& Url, platform::TStream& S, bool& Ok) {
            ++Fetches;
            const auto It = Remote.find(Url);
            if (It == Remote.end()) return;
            S.WriteText(It->second);
            Ok = true;
        };
    }
    TLantraSizeF Size(const std::string& Url)
    {
        TLantraSizeF Out;
        C.GetImageSize(Url, "", Out);
        return Out;
    }
};

} // namespace

TEST(NativeContainerUrls, TestsAndUnescaping)
{
    EXPECT_TRUE(IsHttpUrl("http://a/b"));
    EXPECT_TRUE(IsHttpUrl("https://a"));
    EXPECT_FALSE(IsHttpUrl("http://")); // not longer than 7
    EXPECT_FALSE(IsHttpUrl("HTTP://a/b"));
    EXPECT_TRUE(IsRemoteUrl("mailto:a@b"));
    EXPECT_TRUE(IsRemoteUrl("xy://host"));
    EXPECT_FALSE(IsRemoteUrl("C:\\pics\\a.png"));
    EXPECT_FALSE(IsRemoteUrl("c:/pics/a.png"));
    EXPECT_FALSE(IsRemoteUrl("DATA:image/png,x"));
    EXPECT_FALSE(IsRemoteUrl("a.png"));
    EXPECT_EQ(UnescapePath("a%20b"), "a b");
    EXPECT_EQ(UnescapePath("a+b%zzc%4"), "a+b%zzc%4");
    EXPECT_EQ(UnescapePath("%41%6a"), "Aj");
    EXPECT_EQ(UnescapePath("100%"), "100%");
}

TEST(NativeContainerUrls, Resolution)
{
    TLantraRecordingCanvas Canvas;
    TLantraNativeContainer C(&Canvas);
    struct TCase {
        const char *Url, *Base, *Expected;
    };
    const TCase Cases[] = {
        {"../img/a.png", "http://h/x/y/page.html", "http://h/x/img/a.png"},
        {"ftp://h/a", "http://h/", "ftp://h/a"},
        {"a.png", "HTTP://h/x", "HTTP://h/x\\a.png"}, // case-sensitive: a folder, not an HTTP base
        {"my%20pic.png", "C:\\pics", "C:\\pics\\my pic.png"},
        {"my%20pic.png", "C:\\pics\\", "C:\\pics\\my pic.png"},
        {"b.png", "/tmp/dir/", "/tmp/dir/b.png"},
        {"//cdn/x.png", "C:\\pics", "https://cdn/x.png"},
        {"/abs/x%41.png", "C:\\pics", "/abs/xA.png"},
        {"D:\\x.png", "C:\\pics", "D:\\x.png"},
        {"plain.png", "", "plain.png"},
    };
    for (const TCase& T : Cases) {
        SCOPED_TRACE(T.Url);
        EXPECT_EQ(C.ResolveUrl(T.Url, T.Base), T.Expected);
    }
    C.BaseUrl = "http://site/dir/";
    EXPECT_EQ(C.ResolveUrl("p.png", ""), "http://site/dir/p.png");
    EXPECT_EQ(C.ResolveResourceUrl("#icon", ""), "#icon");
    EXPECT_EQ(C.ResolveResourceUrl("@icon", ""), "@icon");
    EXPECT_EQ(C.ResolveResourceUrl("data:x", ""), "data:x");
    EXPECT_NE(C.ResolveResourceUrl("#", ""), "#"); // too short to be a name
}

TEST(NativeContainerUrls, DetectImageFormat)
{
    struct TCase {
        std::string Bytes;
        uint8_t Format;
    };
    const TCase Cases[] = {
        {"\x89PNG\r\n", 1},
        {"\xFF\xD8\xFF\xE0", 2},
        {"BMxxxx", 3},
        {"GIF89a", 4},
        {"<svg ", 5},
        {"<?xml ", 5},
        {"\xEF\xBB\xBF<svg", 5},
        {std::string("RIFF\0\0\0\0WEBP", 12), 6},
        {std::string("RIFF\0\0\0\0WEBX", 12), 0},
        {"GIF", 0},
        {"<html>", 0},
    };
    for (const TCase& T : Cases) {
        SCOPED_TRACE(T.Bytes);
        platform::TStringStream S(T.Bytes);
        EXPECT_EQ(DetectImageFormat(S), T.Format);
        EXPECT_EQ(S.Position(), 0);
    }
}

TEST_F(TFixture, RegisteredStreamsAndTheRetryBlock)
{
    // Before it is registered the name fails, and a second try within 5 s does not look again.
    EXPECT_EQ(C.GetImage("#pic", ""), 0u);
    EXPECT_EQ(C.FailedLoadCount(), 1u);
    platform::TStringStream Gif(FileBytes("one.gif"));
    Gif.SetPosition(10); // the copy is taken from the beginning whatever the position
    C.AddResource("pic", Gif);
    EXPECT_EQ(C.FailedLoadCount(), 0u);
    EXPECT_EQ(C.PendingResourceCount(), 1u);
    const TLantraImageHandle H = C.GetImage("#pic", "");
    ASSERT_NE(H, 0u);
    EXPECT_EQ(C.PendingResourceCount(), 0u);
    EXPECT_EQ(C.GetImage("#pic", ""), H);
    EXPECT_EQ(Size("#pic").Width, 6);
    // The document goes, the registered image stays; removing the name frees it.
    C.ReleaseDocumentResources();
    EXPECT_EQ(C.GetImage("#pic", ""), H);
    C.RemoveResource("pic");
    EXPECT_EQ(Canvas.LiveImages(), 0);
    EXPECT_EQ(C.GetImage("#pic", ""), 0u);
}

TEST_F(TFixture, FailedRemoteLoadsWaitFiveSeconds)
{
    ServeRemote();
    EXPECT_EQ(C.GetImage("http://h/a.gif", ""), 0u);
    EXPECT_EQ(Fetches, 1);
    Time.Advance(4.9);
    EXPECT_EQ(C.GetImage("http://h/a.gif", ""), 0u);
    EXPECT_EQ(Fetches, 1);
    Remote["http://h/a.gif"] = FileBytes("one.gif");
    Time.Advance(0.2);
    EXPECT_NE(C.GetImage("http://h/a.gif", ""), 0u);
    EXPECT_EQ(Fetches, 2);
    EXPECT_EQ(C.FailedLoadCount(), 0u);
    // An empty answer counts as a failure; without a handler nothing remote is loaded.
    Remote["http://h/empty.gif"] = "";
    EXPECT_EQ(C.GetImage("http://h/empty.gif", ""), 0u);
    C.OnFetchUrl = nullptr;
    EXPECT_EQ(C.GetImage("//cdn/b.gif", "C:\\pics"), 0u);
}

TEST_F(TFixture, FetchHandlerErrorsReachTheCaller)
{
    C.OnFetchUrl = [](const std::string&, platform::TStream&, bool&) { throw std::runtime_error("offline"); };
    EXPECT_THROW(C.GetImage("https://h/x.png", ""), std::runtime_error);
}

TEST_F(TFixture, AnimationsByFrameCount)
{
    platform::TStringStream One(FileBytes("one.gif")), Three(FileBytes("three.gif"));
    C.AddResource("one", One);
    C.AddResource("three", Three);
    int Loaded = 0;
    C.OnAnimatedImageLoaded = [&](const std::string& Url, TLantraAnimatedImage* A) {
        ++Loaded;
        EXPECT_EQ(Url, "#three");
        EXPECT_EQ(A->FrameCount(), 3);
    };
    EXPECT_NE(C.GetImage("#one", ""), 0u);
    EXPECT_EQ(C.GetAnimatedImage("#one", ""), nullptr);
    EXPECT_EQ(C.ImageCount(), 1u);
    EXPECT_NE(C.GetImage("#three", ""), 0u);
    EXPECT_EQ(Loaded, 1);
    EXPECT_EQ(C.AnimatedImageCount(), 1u);
    EXPECT_EQ(C.ImageCount(), 1u); // a handle is in one of the two, never both
    ASSERT_NE(C.GetAnimatedImage("#three", ""), nullptr);
    EXPECT_EQ(Size("#three").Width, 6);
    EXPECT_EQ(Size("#three").Height, 4);
    EXPECT_EQ(Canvas.LiveImages(), 4);
}

TEST_F(TFixture, ProgramResourcesNeverAnimate)
{
    const std::string Three = FileBytes("three.gif");
    C.ReadResource = [&](const std::string& Name, std::string& Data) {
        if (Name != "SPINNER") return false;
        Data = Three;
        return true;
    };
    EXPECT_NE(C.GetImage("@SPINNER", ""), 0u);
    EXPECT_EQ(C.AnimatedImageCount(), 0u);
    EXPECT_EQ(Canvas.LiveImages(), 1); // frames 1 and 2 freed at once
    EXPECT_EQ(C.GetImage("@MISSING", ""), 0u);
    // Not registered: the next document decodes it again.
    C.ReleaseDocumentResources();
    EXPECT_EQ(Canvas.LiveImages(), 0);
}

TEST_F(TFixture, DataUrisAndSvgBytes)
{
    EXPECT_NE(C.GetImage("data:image/gif;base64,R0lGODlhBgAEAPAAAP8AAAAAACH5BAAAAAAALAAAAAAGAAQAAAIEhI+pVwA7", ""), 0u);
    const TLantraImageHandle Svg = C.GetImage("data:image/svg+xml," + FileBytes("box.svg"), "");
    ASSERT_NE(Svg, 0u);
    EXPECT_NE(Canvas.ImageSvgRenderer(Svg), nullptr);
    EXPECT_EQ(C.GetImage("data:image/gif;base64,!!!!", ""), 0u);
    EXPECT_EQ(C.GetImage("data:", ""), 0u);
    ServeRemote();
    Remote["https://h/i.svg"] = FileBytes("box.svg");
    const TLantraImageHandle Fetched = C.GetImage("https://h/i.svg", "");
    ASSERT_NE(Fetched, 0u);
    EXPECT_EQ(Size("https://h/i.svg").Width, 20);
}

TEST_F(TFixture, FilesAndTheAltTextRoad)
{
    const std::string Folder = DataFile("");
    EXPECT_NE(C.GetImage("three.gif", Folder), 0u);
    EXPECT_NE(C.GetAnimatedImage("three.gif", Folder), nullptr);
    EXPECT_NE(C.GetImage(DataFile("still.webp"), ""), 0u);
    EXPECT_EQ(Size(DataFile("still.webp")).Width, 7);
    // Missing, damaged and (on a host without codecs) undecodable files give no image and no error.
    for (const char* Name : {"missing.png", "damaged.png"}) {
        SCOPED_TRACE(Name);
        EXPECT_EQ(C.GetImage(Name, Folder), 0u);
        EXPECT_EQ(Size(DataFile(Name)).Width, 0);
    }
    EXPECT_EQ(C.GetImage("", ""), 0u);

    // A page's image that does not load takes the alt text's size and paints without a crash.
    TLantraRecordingCanvas Page;
    TLantraNativeContainer Host(&Page);
    Host.BaseUrl = Folder;
    auto Doc = TLantraHtmlDocument::LoadHtml(
        "<body style='margin:0'><img id=a src='damaged.png' alt='No picture'><img id=b src='nowhere.gif'></body>",
        &Host);
    Doc->Render(400);
    TLantraSizeF A, B;
    Doc->GetElementById("a")->GetContentSize(A, 400);
    Doc->GetElementById("b")->GetContentSize(B, 400);
    EXPECT_GT(A.Width, 0);
    EXPECT_EQ(B.Width, 0);
    Doc->Paint(&Page, Position(0, 0, 400, 300), 0, 0);
}

TEST_F(TFixture, AnimationsInUseOutliveTheirDocument)
{
    ServeRemote();
    Remote["http://h/a.gif"] = FileBytes("three.gif");
    ASSERT_NE(C.GetImage("http://h/a.gif", ""), 0u);
    TLantraAnimatedImage* A = C.GetAnimatedImage("http://h/a.gif", "");
    bool InUse = true;
    C.OnIsAnimationInUse = [&](TLantraAnimatedImage* Anim) { return InUse && Anim == A; };
    C.ReleaseDocumentResources();
    EXPECT_EQ(C.AnimatedImageCount(), 0u);
    EXPECT_EQ(C.ReleasedAnimationCount(), 1u);
    EXPECT_EQ(Canvas.LiveImages(), 3);
    C.FlushReleasedAnimations(false);
    EXPECT_EQ(C.ReleasedAnimationCount(), 1u);
    InUse = false;
    C.FlushReleasedAnimations(false);
    EXPECT_EQ(C.ReleasedAnimationCount(), 0u);
    EXPECT_EQ(Canvas.LiveImages(), 0);
}

TEST_F(TFixture, StyleSheetImports)
{
    testkit::TScratchFolder Dir("lantra-view");
    Dir.Write("a.css", "p{color:red}");
    const std::string Folder = Dir.Path() + "/";
    std::string Text, Base = Folder;
    C.ImportCss(Text, "a.css", Base);
    EXPECT_EQ(Text, "p{color:red}");
    EXPECT_EQ(Base, Folder);
    Dir.Write("a.css", "p{color:blue}");
    Base = Folder;
    C.ImportCss(Text, "a.css", Base);
    EXPECT_EQ(Text, "p{color:red}"); // read once
    Base = Folder;
    C.ImportCss(Text, "gone.css", Base);
    EXPECT_EQ(Text, "");
    EXPECT_EQ(Base, Folder);

    ServeRemote();
    Base = "http://h/css/main.css";
    C.ImportCss(Text, "more.css?v=2", Base);
    EXPECT_EQ(Text, "");
    EXPECT_EQ(Fetches, 1);
    Remote["http://h/css/more.css?v=2"] = "b{x:y}";
    Base = "http://h/css/main.css";
    C.ImportCss(Text, "more.css?v=2", Base); // a failure is tried again
    EXPECT_EQ(Text, "b{x:y}");
    EXPECT_EQ(Base, "http://h/css/");
    C.ImportCss(Text, "http://h/css/more.css?v=2", Base);
    EXPECT_EQ(Fetches, 2);
    EXPECT_EQ(C.CssCacheCount(), 2u);
    C.ClearCssCache();
    EXPECT_EQ(C.CssCacheCount(), 0u);
}

namespace {

// A canvas that takes font data, so @font-face entries load, and remembers the families asked for.
class TFontCanvas : public TLantraRecordingCanvas {
public:
    std::vector<std::string> Families;
    int Added = 0;
    bool AddFontMemResource(const void*, uint32_t, uint64_t& Handle) override
    {
        Handle = static_cast<uint64_t>(++Added);
        return true;
    }
    TLantraFontHandle CreateFont(const TLantraFontDescription& D, TLantraFontMetrics& M) override
    {
        Families.push_back(D.Family);
        return TLantraRecordingCanvas::CreateFont(D, M);
    }
};

// A TrueType file holding only a name table whose family (name id 1) is Family.
std::string FontWithFamily(const std::string& Family)
{
    auto U16 = [](std::string& S, uint16_t V) { S.push_back(char(V >> 8)), S.push_back(char(V & 255)); };
    auto U32 = [&](std::string& S, uint32_t V) { U16(S, uint16_t(V >> 16)), U16(S, uint16_t(V & 0xFFFF)); };
    std::string Name;
    U16(Name, 0), U16(Name, 1), U16(Name, 18); // format, one record, strings at 6 + 12
    U16(Name, 1), U16(Name, 0), U16(Name, 0), U16(Name, 1); // Macintosh Roman, family
    U16(Name, uint16_t(Family.size())), U16(Name, 0);
    Name += Family;
    std::string F;
    U32(F, 0x00010000), U16(F, 1), U16(F, 16), U16(F, 0), U16(F, 0);
    F += "name";
    U32(F, 0), U32(F, 28), U32(F, uint32_t(Name.size()));
    return F + Name;
}

} // namespace

TEST(NativeContainerFonts, FontFacesComeFirst)
{
    testkit::TScratchFolder Dir("lantra-view");
    Dir.Write("up.ttf", FontWithFamily("Brand Sans"));
    Dir.Write("it.ttf", FontWithFamily("Brand Italic"));
    TFontCanvas Canvas;
    TLantraNativeContainer C(&Canvas);
    C.BaseUrl = Dir.Path() + "/";
    auto Doc =
        TLantraHtmlDocument::LoadHtml("<style>@font-face{font-family:Brand;src:url(up.ttf)}"
                                      "@font-face{font-family:Woff;src:url(w.woff) format('woff')}</style><p>x</p>",
                                      &C);
    ASSERT_EQ(Doc->FontFaces().Entries.size(), 2u);
    TLantraFontDescription D;
    D.Init();
    D.Size = 16;
    D.Weight = 700;
    D.Style = 1;
    D.Family = "'BRAND', sans-serif";
    TLantraFontMetrics M;
    Canvas.Families.clear();
    C.CreateFont(D, Doc.get(), M);
    // The upright 400 face stands in for bold italic when it is the only one; its family has a space.
    ASSERT_EQ(Canvas.Families.size(), 1u);
    EXPECT_EQ(Canvas.Families[0], "\"Brand Sans\", sans-serif");
    EXPECT_EQ(Canvas.Added, 1);
    // A face of another format is never tried; the name goes to the canvas as it is.
    D.Family = "Woff";
    C.CreateFont(D, Doc.get(), M);
    EXPECT_EQ(Canvas.Families.back(), "Woff");
    EXPECT_TRUE(Doc->FontFaces().Entries[1]->Failed);
    EXPECT_EQ(Canvas.Added, 1);

    // With an italic face at any weight, the italic one wins over the closer upright weight.
    auto Doc2 = TLantraHtmlDocument::LoadHtml(
        "<style>@font-face{font-family:B;src:url(up.ttf);font-weight:700}"
        "@font-face{font-family:B;src:url(it.ttf);font-style:italic;font-weight:100}</style>",
        &C);
    D.Family = "B";
    C.CreateFont(D, Doc2.get(), M);
    EXPECT_EQ(Canvas.Families.back(), "\"Brand Italic\"");
}

TEST_F(TFixture, PaintingReachesTheCanvas)
{
    TLantraListMarker M;
    M.Box = Position(2, 3, 10, 8);
    M.Color = MakeWebColor(255, 0, 0);
    for (uint8_t Kind : {1, 2, 3, 6}) {
        M.Kind = TLantraListStyleType(Kind);
        C.DrawListMarker(nullptr, M);
    }
    EXPECT_EQ(Canvas.Log.size(), 3u); // the numbered kind needs a font
    TLantraFontMetrics Fm;
    TLantraFontDescription D;
    D.Init();
    D.Size = 10;
    M.Font = Canvas.CreateFont(D, Fm);
    M.Index = 12;
    C.DrawListMarker(nullptr, M);
    ASSERT_EQ(Canvas.Log.size(), 4u);
    EXPECT_NE(Canvas.Log.back().find("12."), std::string::npos);

    // repeat-x over a clip box wider than the image: tiled across the clip width, one image high.
    platform::TStringStream Gif(FileBytes("one.gif"));
    C.AddResource("t", Gif);
    TLantraLayerGeometry L;
    L.ClipBox = Position(0, 0, 100, 50);
    L.BorderBox = L.ClipBox;
    L.Tile = Position(10, 20, 6, 4);
    L.Repeat = TLantraBackgroundRepeat::RepeatX;
    Canvas.Log.clear();
    EXPECT_EQ(C.DrawImage(nullptr, L, "#t", "", 0, 0), 1);
    const std::string Log = Canvas.TakeLog();
    EXPECT_EQ(Canvas.SavedStates(), 0);
    EXPECT_NE(Log.find("DrawImage 6 4 at 10 20 6 4"), std::string::npos) << Log;
    EXPECT_NE(Log.find("DrawImage 6 4 at 94 20 6 4"), std::string::npos) << Log;
    EXPECT_EQ(Log.find(" 24 6 4"), std::string::npos) << Log;
    L.Tile.Width = 0;
    EXPECT_EQ(C.DrawImage(nullptr, L, "#t", "", 0, 0), 0);
    EXPECT_EQ(C.DrawImage(nullptr, L, "#nothing", "", 0, 0), 0);
    C.DrawSolidFill(nullptr, L, MakeWebColor(0, 0, 0, 0));
    EXPECT_TRUE(Canvas.Log.empty());
}

TEST(NativeContainerText, TransformsAndMedia)
{
    TLantraRecordingCanvas Canvas;
    TLantraNativeContainer C(&Canvas);
    std::string T = "hello wide-world \xC3\xA9t\xC3\xA9";
    C.TransformText(T, TLantraTextTransform::Capitalize);
    EXPECT_EQ(T, "Hello Wide-world \xC3\x89t\xC3\xA9");
    C.TransformText(T, TLantraTextTransform::Uppercase);
    EXPECT_EQ(T, "HELLO WIDE-WORLD \xC3\x89T\xC3\x89");
    C.TransformText(T, TLantraTextTransform::Lowercase);
    EXPECT_EQ(T, "hello wide-world \xC3\xA9t\xC3\xA9");
    C.TransformText(T, TLantraTextTransform::None);
    EXPECT_EQ(T, "hello wide-world \xC3\xA9t\xC3\xA9");

    bool Dark = true;
    C.SystemDarkMode = [&] { return Dark; };
    C.ViewportWidth = 300;
    TLantraMediaFeatures F;
    C.GetMediaFeatures(F);
    EXPECT_EQ(F.PrefersDark, 1);
    EXPECT_EQ(F.Width, 300);
    EXPECT_EQ(F.DeviceHeight, 768);
    EXPECT_EQ(F.MediaType, 3);
    C.ColorScheme = lcsLight;
    C.GetMediaFeatures(F);
    EXPECT_EQ(F.PrefersDark, 0);
    C.ColorScheme = lcsDark;
    Dark = false;
    C.GetMediaFeatures(F);
    EXPECT_EQ(F.PrefersDark, 1);
    std::string Lang, Culture = "x";
    C.GetLanguage(Lang, Culture);
    EXPECT_EQ(Lang, "en");
    EXPECT_EQ(Culture, "");
}
