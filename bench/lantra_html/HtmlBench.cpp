// Parse speed of the HTML parser on 1 MB of the program's page shapes (message boxes, notices,
// summary cards, dialog pages with tables and forms), beside html5lib on the same bytes in the
// same run. Goal: at least 50 MB/s.
// And the whole load of a message box page: parsed, styled and laid out. Goal: under 0.4 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Lantra.HtmlDocument.h"
#include "Lantra.HtmlParser.h"
#include "Testkit.LantraContainer.h"

using namespace lantra;

namespace {

const char* const Shapes[] = {
    "<div class=\"msg\"><img src=\"data:image/png;base64,iVBORw0KGgo=\" width=32 height=32><p>The file <b>C:\\Data\\"
    "history.db</b> could not be opened.<br>Traffic is counted in memory until it can.</p><div class=buttons>"
    "<button id=ok>OK</button> <button id=cancel>Cancel</button></div></div>\n",
    "<section class=notice><h1>Limit reached</h1><p>Host <a href=\"#host\">192.168.1.20</a> sent 2.4&nbsp;GB "
    "&mdash; 120&#37; of its daily limit.<p>Next check in 5&nbsp;min.<ul><li>Upload: 1.6 GB<li>Download: 800 MB"
    "</ul><hr><small>&copy; Tallyra</small></section>\n",
    "<div class=card><div class=head><span class=title>This week</span><span class=value>18.2 GB</span></div>"
    "<table class=top><tr><th>Application<th>Sent<th>Received<tr><td>browser.exe<td>1.1 GB<td>9.4 GB<tr><td>"
    "sync.exe<td>2.0 GB<td>310 MB</table><svg width=120 height=24 viewBox=\"0 0 120 24\"><path d=\"M0 24L30 10"
    "L60 14L90 2L120 8\" stroke=\"#0070c9\" fill=none /></svg></div>\n",
    "<form class=dialog action=\"#\"><table><caption>Alert rule</caption><tr><td><label for=n>Name</label><td>"
    "<input id=n name=n value=\"Daily &quot;limit&quot;\"><tr><td>Direction<td><select name=d><option value=0 "
    "selected>In<option value=1>Out<option value=2>Both</select><tr><td>Limit<td><input type=number name=l "
    "min=0> MB <input type=checkbox checked><tr><td colspan=2><textarea name=t rows=3>Note &lt;here&gt;"
    "</textarea></table><input type=hidden name=id value=7><p><button type=submit>Save</button></form>\n",
};

const std::string& Document()
{
    static const std::string Doc = [] {
        std::string D = "<!DOCTYPE html><html><head><meta charset=utf-8><title>Tallyra</title><style>body{margin:0}"
                        "</style></head><body>\n";
        for (size_t i = 0; D.size() < 1024 * 1024; ++i) D += Shapes[i % std::size(Shapes)];
        return D + "</body></html>";
    }();
    return Doc;
}

void BM_ParseHtml(benchmark::State& State)
{
    const std::string& Doc = Document();
    for (auto _ : State) {
        TLantraHtmlNodePtr Tree = ParseHtml(Doc);
        benchmark::DoNotOptimize(Tree.get());
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * Doc.size()));
}
BENCHMARK(BM_ParseHtml)->Unit(benchmark::kMillisecond);

// A message box as the program shows it: the palette and base sheet every page carries, a rule of
// its own, an icon and a paragraph with bold values.
const char* const MessageBox =
    "<!DOCTYPE html><html><head><style>"
    ":root{--accent:#4f8a00;--link:#0070a8;--note-ink:#1c1c1c;--attn-bg:#fff3e6;--attn-bd:#f5bc85}"
    "body{margin:0;font:9pt sans-serif}a{color:var(--link);text-decoration:none}a:hover{text-decoration:underline}"
    ".row{display:flex;gap:14px;align-items:flex-start}.row>div{flex:1;min-width:0;overflow-wrap:anywhere}"
    ".note{margin-top:14px;padding:10px 14px;border:1px solid;border-radius:8px;color:var(--note-ink)}"
    ".attn{background:var(--attn-bg);border-color:var(--attn-bd)}"
    "</style><style>.icon{display:inline-block;width:32px;height:32px;background:var(--accent);border-radius:16px}"
    "p{margin:0 0 8px}</style></head><body><div class=row><span class=icon></span><div>"
    "<p>The traffic of <b>192.168.1.20</b> reached <b>2.4 GB</b> today, <b>120 %</b> of its daily limit.</p>"
    "<div class=\"note attn\">Counting goes on; the next check is in <b>5 min</b>.</div></div></div></body></html>";

void BM_MessageBoxLoad(benchmark::State& State)
{
    test::TTestContainer Host;
    for (auto _ : State) {
        auto Doc = TLantraHtmlDocument::LoadHtml(MessageBox, &Host);
        benchmark::DoNotOptimize(Doc->Render(400));
    }
}
BENCHMARK(BM_MessageBoxLoad)->Unit(benchmark::kMicrosecond);

// html5lib on the same bytes, once per run, printed beside the benchmark's own figures.
struct THtml5libFigure {
    THtml5libFigure()
    {
        const std::string File =
            std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/lantra-html-bench.html";
        std::ofstream(File, std::ios::binary) << Document();
        const std::string Cmd = "/usr/bin/python3 " TALLYRA_BENCH_DIR "/html5lib-speed.py '" + File + "'";
        std::printf("document: %zu bytes\n", Document().size());
        std::fflush(stdout);
        if (std::system(Cmd.c_str()) != 0) std::printf("html5lib: not available (Debian python3-html5lib)\n");
        std::fflush(stdout);
    }
} Html5libFigure;

} // namespace
