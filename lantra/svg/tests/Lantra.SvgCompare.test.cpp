// The corpus drawn by our renderer (on the software canvas of SvgRaster.h), by rsvg-convert and
// by headless Chromium (one process for the whole corpus), as PNG; the share of pixels that differ
// by more than 20 % is printed per file and held to a threshold. Our canvas here draws no text, so
// a text case is held in two parts: its other drawing against references with the text hidden, and
// the text runs it records against where the text's ink lies in Chromium's picture.

#include <gtest/gtest.h>

#include "Lantra.SvgRenderer.Canvas.h"
#include "SvgRaster.h"
#include "Testkit.Pixels.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace lantra;
namespace fs = std::filesystem;

namespace {

// The share allowed between our drawing and each reference, set from the first honest run: the
// worst non-text case was 0.21 % against rsvg-convert (the gradient-stroked circle) and 0.13 %
// against Chromium (the gauge icon's round caps), edge pixels of anti-aliasing and flattening.
constexpr double Threshold = 0.01;

std::string Shell(const std::string& Cmd)
{
    std::string Out;
    if (FILE* F = popen(Cmd.c_str(), "r")) {
        char Buf[4096];
        size_t N;
        while ((N = fread(Buf, 1, sizeof Buf, F)) > 0) Out.append(Buf, N);
        pclose(F);
    }
    return Out;
}

// One headless Chromium run: a screenshot of the page. Nothing in the background reaches for the
// network and no host name resolves.
void Screenshot(const fs::path& Page, const fs::path& Png, int W, int H, const fs::path& Profile,
                const std::string& Extra = "")
{
    Shell("chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run --hide-scrollbars "
          "--force-device-scale-factor=1 --disable-background-networking --disable-component-update --disable-sync "
          "--disable-default-apps --disable-extensions --disable-domain-reliability --disable-breakpad "
          "--disable-crash-reporter --metrics-recording-only --safebrowsing-disable-auto-update "
          "--disable-client-side-phishing-detection "
          "--disable-features=SafeBrowsing,OptimizationHints,MediaRouter,Translate,AutofillServerCommunication "
          "--no-pings --no-default-browser-check --dns-prefetch-disable '--host-resolver-rules=MAP * ~NOTFOUND' " +
          Extra + " --window-size=" + std::to_string(W) + "," + std::to_string(H) + " --user-data-dir='" +
          Profile.string() + "' --screenshot='" + Png.string() + "' 'file://" + Page.string() + "' > /dev/null 2>&1");
}

bool Have(const char* Tool)
{
    return std::system((std::string("command -v ") + Tool + " > /dev/null 2>&1").c_str()) == 0;
}

std::string Slurp(const fs::path& P)
{
    std::ifstream In(P, std::ios::binary);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

// Pixels that differ by more than 20 % in some channel, or -1 when the tool gave no number.
double Differing(const fs::path& A, const fs::path& B)
{
    const std::string Out = Shell("compare -metric AE -fuzz 20% '" + A.string() + "' '" + B.string() + "' null: 2>&1");
    char* End = nullptr;
    const double V = std::strtod(Out.c_str(), &End);
    return End == Out.c_str() ? -1 : V;
}

// A text run as our canvas recorded it: the text's box (top, font size high) and colour.
struct TRun {
    std::string Text;
    float X = 0, Top = 0, Size = 0;
    uint32_t Rgba = 0;
};

struct TCase {
    std::string Name;
    int W = 0, H = 0;
    bool Text = false;
    std::vector<TRun> Runs;
};

// The file with its text hidden: what the references draw of a text case besides the text.
std::string WithoutText(const std::string& Svg)
{
    const size_t End = Svg.find('>', Svg.find("<svg"));
    return Svg.substr(0, End + 1) + "<style>text{display:none}</style>" + Svg.substr(End + 1);
}

std::vector<TRun> TextRuns(const std::vector<std::string>& Log)
{
    std::vector<TRun> Runs;
    for (const std::string& L : Log) {
        if (L.rfind("DrawText \"", 0) != 0) continue;
        const size_t Close = L.rfind("\" ");
        TRun R;
        R.Text = L.substr(10, Close - 10);
        float W = 0;
        if (std::sscanf(L.c_str() + Close + 2, "%f %f %f %f #%8x", &R.X, &R.Top, &W, &R.Size, &R.Rgba) == 5 &&
            R.Text.find_first_not_of(" \r\n\t") != std::string::npos)
            Runs.push_back(R);
    }
    return Runs;
}

// The text's ink (where the picture with text differs from the one without) must lie in the
// boxes of our runs, and each run's box must hold ink of its colour. Our canvas measures half the
// font size a character, the references their fonts: the boxes are widened by a third of the
// font size each side.
void CheckTextPlacement(const TCase& C, const testkit::TPixels& Full, const testkit::TPixels& Bare)
{
    ASSERT_FALSE(C.Runs.empty()) << C.Name << ": no text run drawn";
    ASSERT_EQ(Full.Width, Bare.Width);
    ASSERT_EQ(Full.Height, Bare.Height);
    auto Channel = [](uint32_t P, int Shift) { return int((P >> Shift) & 0xFF); };
    auto Ink = [&](int X, int Y) {
        for (const int Shift : {0, 8, 16})
            if (std::abs(Channel(Full.At(X, Y), Shift) - Channel(Bare.At(X, Y), Shift)) > 51) return true;
        return false;
    };
    struct TBox {
        float X0, Y0, X1, Y1;
    };
    std::vector<TBox> Boxes;
    for (const TRun& R : C.Runs) {
        const float Margin = R.Size / 3 + 2, Chars = float(R.Text.size());
        Boxes.push_back({R.X - Margin, R.Top - 3, R.X + Chars * R.Size / 2 + Margin, R.Top + R.Size + 3});
        const TBox& B = Boxes.back();
        int Count = 0;
        bool Coloured = false;
        for (int Y = std::max(0, int(B.Y0)); Y < std::min(Full.Height, int(B.Y1) + 1); ++Y)
            for (int X = std::max(0, int(B.X0)); X < std::min(Full.Width, int(B.X1) + 1); ++X) {
                if (!Ink(X, Y)) continue;
                ++Count;
                const uint32_t P = Full.At(X, Y);
                Coloured = Coloured || (std::abs(Channel(P, 16) - int(R.Rgba >> 24)) <= 96 &&
                                        std::abs(Channel(P, 8) - int((R.Rgba >> 16) & 0xFF)) <= 96 &&
                                        std::abs(Channel(P, 0) - int((R.Rgba >> 8) & 0xFF)) <= 96);
            }
        EXPECT_GE(Count, 4 * int(R.Text.size())) << C.Name << ": no ink where \"" << R.Text << "\" is drawn";
        EXPECT_TRUE(Coloured) << C.Name << ": \"" << R.Text << "\" has no ink of its colour";
    }
    int64_t Total = 0, Inside = 0;
    for (int Y = 0; Y < Full.Height; ++Y)
        for (int X = 0; X < Full.Width; ++X) {
            if (!Ink(X, Y)) continue;
            ++Total;
            for (const TBox& B : Boxes)
                if (X >= B.X0 && X <= B.X1 && Y >= B.Y0 && Y <= B.Y1) {
                    ++Inside;
                    break;
                }
        }
    ASSERT_GT(Total, 0) << C.Name << ": the reference shows no text";
    EXPECT_GE(double(Inside), 0.95 * double(Total)) << C.Name << ": text ink outside every run drawn";
}

} // namespace

TEST(LantraSvgCompare, CorpusAgainstRealRenderers)
{
    for (const char* Tool : {"rsvg-convert", "chromium", "compare", "convert"})
        if (!Have(Tool)) FAIL() << Tool << " is missing: scripts/setup installs it";
    const fs::path Corpus = fs::path(TALLYRA_TEST_DIR) / "golden" / "corpus" / "input";
    const fs::path Work = fs::temp_directory_path() / ("lantra-svg-compare-" + std::to_string(::getpid()));
    fs::create_directories(Work / "ours");
    fs::create_directories(Work / "rsvg");
    fs::create_directories(Work / "chromium");
    fs::create_directories(Work / "bare");
    std::vector<TCase> Cases;
    for (const auto& E : fs::directory_iterator(Corpus))
        if (E.path().extension() == ".svg") {
            TCase C;
            C.Name = E.path().filename().string();
            Cases.push_back(C);
        }
    std::sort(Cases.begin(), Cases.end(), [](const TCase& A, const TCase& B) { return A.Name < B.Name; });
    ASSERT_FALSE(Cases.empty());

    // Ours, and the page that shows every file for Chromium.
    std::string Page = "<!DOCTYPE html><html><body style='margin:0;background:#fff'>";
    int Top = 0, PageW = 64;
    struct TShot {
        std::string Name;
        int W, H, Top;
    };
    std::vector<TShot> Shots;
    for (TCase& C : Cases) {
        const std::string Svg = Slurp(Corpus / C.Name);
        C.Text = Svg.find("<text") != std::string::npos;
        svgtest::TRasterCanvas Probe(1, 1);
        TLantraSvgCanvasRenderer R0(&Probe);
        float W = 0, H = 0;
        ASSERT_TRUE(R0.LoadFromString(Svg, W, H)) << C.Name;
        C.W = static_cast<int>(std::lround(W));
        C.H = static_cast<int>(std::lround(H));
        svgtest::TRasterCanvas Canvas(C.W, C.H);
        TLantraSvgCanvasRenderer R(&Canvas);
        ASSERT_TRUE(R.LoadFromString(Svg, W, H));
        R.Draw(0, 0, static_cast<float>(C.W), static_cast<float>(C.H));
        C.Runs = TextRuns(Canvas.Log);
        std::ofstream(Work / "ours" / (C.Name + ".png"), std::ios::binary) << Canvas.Png();
        // A text case's references are drawn twice: as it is and with its text hidden.
        std::vector<std::pair<fs::path, std::string>> Files = {{Corpus / C.Name, C.Name}};
        if (C.Text) {
            std::ofstream(Work / "bare" / C.Name) << WithoutText(Svg);
            Files.push_back({Work / "bare" / C.Name, C.Name + ".bare"});
        }
        for (const auto& [File, Out] : Files) {
            Shell("LANGUAGE=en rsvg-convert -b white -w " + std::to_string(C.W) + " -h " + std::to_string(C.H) +
                  " -o '" + (Work / "rsvg" / (Out + ".png")).string() + "' '" + File.string() + "' 2>&1");
            Page += "<img src='file://" + File.string() +
                    "' style='position:absolute;left:0;top:" + std::to_string(Top) + "px;width:" + std::to_string(C.W) +
                    "px;height:" + std::to_string(C.H) + "px'>";
            Shots.push_back({Out, C.W, C.H, Top});
            Top += C.H + 8;
        }
        PageW = std::max(PageW, C.W);
    }
    Page += "</body></html>";
    std::ofstream(Work / "page.html") << Page;
    Screenshot(Work / "page.html", Work / "page.png", PageW, Top, Work / "profile");
    ASSERT_TRUE(fs::exists(Work / "page.png")) << "chromium gave no screenshot";
    for (const TShot& S : Shots)
        Shell("convert '" + (Work / "page.png").string() + "' -crop " + std::to_string(S.W) + "x" +
              std::to_string(S.H) + "+0+" + std::to_string(S.Top) + " +repage '" +
              (Work / "chromium" / (S.Name + ".png")).string() + "'");

    std::printf("%-20s %5s %9s %9s %9s\n", "case", "px", "ours:rsvg", "ours:chr", "rsvg:chr");
    for (const TCase& C : Cases) {
        const double Px = static_cast<double>(C.W) * C.H;
        // Ours is held against the references of what it draws: a text case's without its text.
        const std::string Held = C.Text ? C.Name + ".bare" : C.Name;
        const fs::path Ours = Work / "ours" / (C.Name + ".png"), Rsvg = Work / "rsvg" / (Held + ".png"),
                       Chr = Work / "chromium" / (Held + ".png");
        const double A = Differing(Ours, Rsvg) / Px, B = Differing(Ours, Chr) / Px, Ref = Differing(Rsvg, Chr) / Px;
        std::printf("%-20s %5.0f %8.2f%% %8.2f%% %8.2f%%%s\n", C.Name.c_str(), Px, 100 * A, 100 * B, 100 * Ref,
                    C.Text ? "  (text hidden in the references)" : "");
        EXPECT_GE(A, 0) << C.Name;
        EXPECT_GE(B, 0) << C.Name;
        EXPECT_LE(A, Threshold) << C.Name << " against rsvg-convert";
        EXPECT_LE(B, Threshold) << C.Name << " against Chromium";
        if (C.Text)
            CheckTextPlacement(C, testkit::ReadPng((Work / "chromium" / (C.Name + ".png")).string()),
                               testkit::ReadPng((Work / "chromium" / (Held + ".png")).string()));
    }
    if (!HasFailure() && !std::getenv("LANTRA_SVG_KEEP"))
        fs::remove_all(Work);
    else
        std::printf("renderings kept in %s\n", Work.string().c_str());
}

// Animation frames at chosen times against Chromium with its document clock paused at the same
// times (pauseAnimations and setCurrentTime on inline copies), one process for all frames.
TEST(LantraSvgCompare, AnimationFramesAgainstChromium)
{
    for (const char* Tool : {"chromium", "compare", "convert"})
        if (!Have(Tool)) FAIL() << Tool << " is missing: scripts/setup installs it";
    const fs::path Dir = fs::path(TALLYRA_TEST_DIR) / "animation";
    const fs::path Work = fs::temp_directory_path() / ("lantra-svg-frames-" + std::to_string(::getpid()));
    fs::create_directories(Work);
    struct TFrame {
        std::string Name;
        double T;
        int W, H, Top;
    };
    std::vector<TFrame> Frames;
    std::string Page = "<!DOCTYPE html><html><body style='margin:0;background:#fff'>";
    int Top = 0, PageW = 64;
    for (const char* Name : {"moving.svg", "spinning.svg"})
        for (const double T : {0.0, 0.5, 1.25, 2.75}) {
            const std::string Svg = Slurp(Dir / Name);
            svgtest::TRasterCanvas Probe(1, 1);
            TLantraSvgCanvasRenderer R0(&Probe);
            float W = 0, H = 0;
            ASSERT_TRUE(R0.LoadFromString(Svg, W, H)) << Name;
            TFrame F{Name, T, static_cast<int>(std::lround(W)), static_cast<int>(std::lround(H)), Top};
            svgtest::TRasterCanvas Canvas(F.W, F.H);
            TLantraSvgCanvasRenderer R(&Canvas);
            ASSERT_TRUE(R.LoadFromString(Svg, W, H));
            R.SetAnimationTime(T);
            R.Draw(0, 0, W, H);
            std::ofstream(Work / ("ours-" + std::to_string(Frames.size()) + ".png"), std::ios::binary) << Canvas.Png();
            Page += "<div class='f' data-t='" + std::to_string(T) +
                    "' style='position:absolute;left:0;top:" + std::to_string(Top) + "px'>" + Svg + "</div>";
            Top += F.H + 8;
            PageW = std::max(PageW, F.W);
            Frames.push_back(F);
        }
    Page += "<script>for(const d of document.querySelectorAll('.f')){const s=d.querySelector('svg');"
            "s.pauseAnimations();s.setCurrentTime(parseFloat(d.dataset.t));}</script></body></html>";
    std::ofstream(Work / "frames.html") << Page;
    Screenshot(Work / "frames.html", Work / "frames.png", PageW, Top, Work / "profile",
               "--run-all-compositor-stages-before-draw --virtual-time-budget=1000");
    ASSERT_TRUE(fs::exists(Work / "frames.png")) << "chromium gave no screenshot";
    std::printf("%-14s %5s %5s %9s\n", "frame", "t", "px", "ours:chr");
    for (size_t i = 0; i < Frames.size(); ++i) {
        const TFrame& F = Frames[i];
        const fs::path Chr = Work / ("chromium-" + std::to_string(i) + ".png");
        Shell("convert '" + (Work / "frames.png").string() + "' -crop " + std::to_string(F.W) + "x" +
              std::to_string(F.H) + "+0+" + std::to_string(F.Top) + " +repage '" + Chr.string() + "'");
        const double Share =
            Differing(Work / ("ours-" + std::to_string(i) + ".png"), Chr) / (static_cast<double>(F.W) * F.H);
        std::printf("%-14s %5.2f %5d %8.2f%%\n", F.Name.c_str(), F.T, F.W * F.H, 100 * Share);
        EXPECT_GE(Share, 0) << F.Name << " at " << F.T;
        EXPECT_LE(Share, Threshold) << F.Name << " at " << F.T;
    }
    if (!HasFailure() && !std::getenv("LANTRA_SVG_KEEP"))
        fs::remove_all(Work);
    else
        std::printf("frames kept in %s\n", Work.string().c_str());
}
