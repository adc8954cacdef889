#pragma once
// The about box: the product, its version and platform from the program's own version resource,
// the copyright, links to the maker's site and support page, and the statistics since
// installation. The page is portable; the box is Windows only.

#include <string>

#ifdef _WIN32
#include "GUI.ButtonDialog.h"
#include "GUI.FormHtmlView.h"
#endif

namespace tallyra {

constexpr const char* AboutProductName = "Brindlecomb Tallyra";

// The processor architecture of this build: "x86_64" or "aarch64".
const char* BuildArchitecture();

struct TAboutFacts {
    std::string ProductVersion; // from the version resource; empty when missing
    std::string Copyright;
    std::string Architecture = BuildArchitecture();
    std::string StatsHtml; // the "Since installation:" summary, empty on a fresh installation
};
// "Version", the version and the architecture in brackets.
std::string AboutVersionLine(const TAboutFacts& Facts);
std::string BuildAboutHtml(const TAboutFacts& Facts);

#ifdef _WIN32
class TfmAbout : public TButtonDialog {
public:
    explicit TfmAbout(platform::TComponent* AOwner);
    void AfterConstruction() override;

    // A new box owned by the application, shown modeless; every call opens one more.
    static TfmAbout* Execute();

    TFormHtmlView* hvAbout;
    // What the page was built from (tests read it).
    const TAboutFacts& Facts() const { return FFacts; }

private:
    void btOkClick(platform::TObject* Sender);
    void hvAboutAnchorClick(const std::string& Url);

    TAboutFacts FFacts;
};

// The program's facts: the version resource of its own file and the database's statistics.
TAboutFacts ReadAboutFacts();
#endif

} // namespace tallyra
