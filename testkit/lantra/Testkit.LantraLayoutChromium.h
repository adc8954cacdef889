#pragma once
// Chromium's side of the layout comparison: one headless run lays out a whole corpus of pages, a
// frame of 1024 by 768 px per page, with the square test font on every element, and reports the
// border box of every element with an id (getBoundingClientRect) and the element under a set of
// points (elementFromPoint). The points are a 16 px grid over the content plus the centre and the
// inner corners of every box, so that the engine is asked about the very same points.

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Testkit.LantraChromium.h"

namespace lantra::test {

// Laid over every compared page, in Chromium as an author sheet and in the engine as the user
// sheet: one font everywhere (so no generic family brings its own size and nothing is synthesised),
// and no scroll bar that takes room, as the engine's overlay thumbs take none.
inline const char* const SquareFontCss =
    "*{font-family:LantraSquare!important;font-synthesis:none!important;scrollbar-width:none!important}";

// The font the host build writes (testkit/lantra/make-square-font.py).
inline std::filesystem::path SquareFontFile()
{
    const char* Build = std::getenv("TALLYRA_BUILD_DIR");
    return std::filesystem::path(Build ? Build : ".") / "testkit" / "lantra" / "LantraSquare.ttf";
}

struct TLayoutBox {
    float X = 0, Y = 0, Width = 0, Height = 0;
    bool Shown = false; // false: the element has no box (display none or contents)
};

struct TLayoutHit {
    float X = 0, Y = 0;
    std::string Id; // the hit element or its nearest ancestor with an id; "<tag>" without one; "-" for none
};

struct TLayoutPage {
    std::map<std::string, TLayoutBox> Boxes;
    std::vector<TLayoutHit> Hits;
    std::string Source; // a record's key of the page's text it was laid out from
};

// The grid of points the layout script probes, which a record writes as runs.
constexpr float HitGridStep = 16;

namespace detail {

inline std::string UnescapeHtmlText(const std::string& S)
{
    std::string R;
    R.reserve(S.size());
    for (size_t I = 0; I < S.size(); ++I) {
        if (S[I] == '&') {
            static const std::pair<const char*, const char*> Named[] = {
                {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&nbsp;", "\xC2\xA0"}};
            bool Done = false;
            for (const auto& [From, To] : Named)
                if (S.compare(I, std::strlen(From), From) == 0) {
                    R += To;
                    I += std::strlen(From) - 1;
                    Done = true;
                    break;
                }
            if (Done) continue;
        }
        R += S[I];
    }
    return R;
}

inline std::vector<std::string> SplitBars(const std::string& Line)
{
    std::vector<std::string> F;
    size_t A = 0;
    for (;;) {
        const size_t B = Line.find('|', A);
        F.push_back(Line.substr(A, B == std::string::npos ? std::string::npos : B - A));
        if (B == std::string::npos) return F;
        A = B + 1;
    }
}

// Runs in the index page once every frame has loaded: lays the font over each frame, waits for it,
// then writes "page|box|id|x|y|w|h", "page|none|id" and "page|hit|x|y|id" lines.
inline const char* const LayoutScript = R"JS(
function hitName(e){while(e&&!e.id)e=e.parentElement;return e?e.id:null;}
function tagOf(e){return e?'<'+e.localName+'>':'-';}
window.onload=async function(){
  const o=[];
  for(const f of document.querySelectorAll('iframe')){
    const w=f.contentWindow,d=w.document,p=f.dataset.page;
    const s=d.createElement('style');s.textContent=FONT_CSS;(d.head||d.documentElement).appendChild(s);
    await d.fonts.load('16px LantraSquare');await d.fonts.ready;
    const pts=[];
    let bottom=d.documentElement.getBoundingClientRect().bottom;
    for(const e of d.querySelectorAll('[id]'))bottom=Math.max(bottom,e.getBoundingClientRect().bottom);
    bottom=Math.min(768,bottom+16);
    for(let y=7.5;y<bottom;y+=16)for(let x=7.5;x<1024;x+=16)pts.push([x,y]);
    for(const e of d.querySelectorAll('[id]')){
      if(e.getClientRects().length==0){o.push(p+'|none|'+e.id);continue;}
      const r=e.getBoundingClientRect();
      o.push(p+'|box|'+e.id+'|'+r.x+'|'+r.y+'|'+r.width+'|'+r.height);
      if(r.width>=4&&r.height>=4){
        pts.push([r.x+r.width/2,r.y+r.height/2],[r.x+1.5,r.y+1.5],[r.right-1.5,r.y+1.5],[r.x+1.5,r.bottom-1.5],[r.right-1.5,r.bottom-1.5]);
      }
    }
    for(const [x,y] of pts){
      if(x<0||y<0||x>=1024||y>=768)continue;
      const e=d.elementFromPoint(x,y);
      o.push(p+'|hit|'+x+'|'+y+'|'+(hitName(e)||tagOf(e)));
    }
  }
  const r=document.createElement('pre');r.id='lantra-result';r.textContent='\n'+o.join('\n')+'\n';
  document.body.appendChild(r);
};
)JS";

} // namespace detail

// The lines "page|box|id|x|y|w|h", "page|none|id" and "page|hit|x|y|id" of a layout run, and those a
// record adds: "page|hits|x|y|n|id" (n points HitGridStep apart along the row, the element the same)
// and "page|source|key". Lines starting with '#' are comments.
inline std::map<std::string, TLayoutPage> ReadLayoutLines(std::istream& Lines)
{
    std::map<std::string, TLayoutPage> R;
    std::string Line;
    while (std::getline(Lines, Line)) {
        const std::vector<std::string> F = detail::SplitBars(Line);
        if (F.size() < 3 || Line[0] == '#') continue;
        TLayoutPage& Page = R[F[0]];
        if (F[1] == "box" && F.size() == 7)
            Page.Boxes[F[2]] = {std::stof(F[3]), std::stof(F[4]), std::stof(F[5]), std::stof(F[6]), true};
        else if (F[1] == "none")
            Page.Boxes[F[2]] = TLayoutBox();
        else if (F[1] == "hit" && F.size() == 5)
            Page.Hits.push_back({std::stof(F[2]), std::stof(F[3]), F[4]});
        else if (F[1] == "hits" && F.size() == 6)
            for (int I = 0, N = std::stoi(F[4]); I < N; ++I)
                Page.Hits.push_back({std::stof(F[2]) + I * HitGridStep, std::stof(F[3]), F[5]});
        else if (F[1] == "source")
            Page.Source = F[2];
    }
    return R;
}

// Copies everything below Root into Work (pages may use images beside them), writes an index with
// one frame per page and runs Chromium once over it. Pages are paths relative to Root with forward
// slashes; the result is keyed by them. A page missing from the result did not report.
inline std::map<std::string, TLayoutPage> ChromiumLayout(const std::filesystem::path& Root,
                                                         const std::vector<std::string>& Pages,
                                                         const std::filesystem::path& Work)
{
    namespace fs = std::filesystem;
    fs::copy(Root, Work / "pages", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy_file(SquareFontFile(), Work / "pages" / "LantraSquare.ttf", fs::copy_options::overwrite_existing);
    const std::string FontCss = "@font-face{font-family:LantraSquare;src:url('" +
                                (Work / "pages" / "LantraSquare.ttf").generic_string() + "')}" + SquareFontCss;
    std::string Index = "<!DOCTYPE html><html><body style='margin:0'>";
    for (const std::string& P : Pages)
        Index += "<iframe data-page='" + P + "' src='" + P +
                 "' width=1024 height=768 style='display:block;border:0'></iframe>";
    std::string Script = detail::LayoutScript;
    Script.replace(Script.find("FONT_CSS"), 8, "\"" + FontCss + "\"");
    Index += "<script>" + Script + "</script></body></html>";
    std::ofstream(Work / "pages" / "lantra-index.html", std::ios::binary) << Index;
    const std::string Out = ChromiumDumpDom("file://" + (Work / "pages" / "lantra-index.html").generic_string(), Work,
                                            "--allow-file-access-from-files --virtual-time-budget=60000");
    const size_t Start = Out.find("<pre id=\"lantra-result\">");
    if (Start == std::string::npos) return {};
    std::istringstream Lines(detail::UnescapeHtmlText(Out.substr(Start, Out.find("</pre>", Start) - Start)));
    return ReadLayoutLines(Lines);
}

} // namespace lantra::test
