#pragma once
// The settings window: a search box and the page links on the left, the page header and six pages
// on the right, OK, Cancel, Apply and Help below. It loads every option it shows when created and
// writes them back, saves CONFIG and applies them when OK or Apply is pressed. Windows only.

#include "GUI.DialogBase.h"
#include "GUI.PageNav.h"
#include "Core.Settings.h"
#include "GUI.Settings.Values.h"

#include "Forms.ComCtrls.h"
#include "Forms.EditButtons.h"
#include "Forms.ExtCtrls.h"
#include "Forms.StdCtrls.h"

#include <bitset>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ramulo {
class TRamuloTreeControl;
}

namespace tallyra {

class TSettings;
class TRamuloStringTree;
class TAdapterItemEx;
class TDialogButtonRow;
class TFormHtmlView;
class THistogram;
class THotKey;
class TLantraSegmentedSwitch;
class TPageBuilder;
class THourDisplay;
class TAutoReport;

enum TSettingsPageIndex : int { spMain, spAdvanced, spGraph, spGraphColours, spNotifications, spReports, spCount };

class TfmSettings : public platform::TDialogBase {
public:
    explicit TfmSettings(platform::TComponent* AOwner);
    ~TfmSettings() override;
    void AfterConstruction() override;

    void LoadOptions(const TSettings& S);
    // Into S: every option the pages show (not the hour grid, not the adapters).
    void StoreOptions(TSettings& S);
    // Into S: what the graph draws with (the graph pages' look and the speed unit).
    void StoreGraphOptions(TSettings& S) const;
    // The sample graphs drawn from the controls as they stand (once the window has loaded).
    void UpdatePreview();
    // OK and Apply: the hour grid, the options and the adapters stored, CONFIG saved, the program
    // told; the restart asked for when the dark mode in effect changes.
    void SaveAndApply();
    // Whether SaveAndApply would ask for the restart now.
    bool RestartNeeded() const;
    // "Reset Position": the graph windows' stored places cleared, each active source's graph shown
    // at its default place. At once, not with OK: the places are not options of the window.
    static void ResetGraphPositions();

    void SelectPage(int Index);
    int PageIndex() const;
    void ShowOption(bool PeerSync);
    void ShowHotKeyOption(bool Usage);
    void ShowEmailOption();
    const std::bitset<256>& SearchHits() const { return FSearchHits; }
    // The controls the search marked.
    const std::vector<platform::TControl*>& SearchMarked() const { return FMarked; }

    // ---- the controls ----
    platform::TEdit* edSearch;
    TFormHtmlView* hvNav;
    TFormHtmlView* hvHeader;
    platform::TNotebook* nbPages;
    TDialogButtonRow* bpModalResult;
    platform::TShape* shButtonsRule;
    platform::TButton* btHelp;
    // Main
    platform::TCheckBox *cbDarkMode, *cbAutoStart, *cbAutoCheck;
    platform::TLabel *lbVolumeUnit, *lbDisplayFormat, *lbGraphHotkey, *lbUsageHotkey;
    platform::TComboBox *cmbVolumeUnit, *cmbDisplayFormat;
    THotKey *hkGraph, *hkUsage;
    platform::TLabel *lbTrayClick, *lbTrayHover;
    platform::TComboBox *cmbTrayClick, *cmbTrayHover;
    platform::TRadioButton *rbModeAdapter, *rbModeProcess;
    // The monitored adapters, each with the icon of its kind.
    ramulo::TRamuloTreeControl* stMonIfs;
    TRamuloStringTree* MonIfsTree;
    struct TAdapterRow {
        const TAdapterItemEx* Item;
        std::string Name, Icon;
    };
    const std::vector<TAdapterRow>& MonitoredRows() const { return FMonRows; }
    platform::TButton* btManageAdapters;
    platform::TButton* btManageNetworks;
    // Advanced
    platform::TPanel* pnHours;
    THourDisplay* hdHours;
    platform::TLabel *lbWeekStarts, *lbMonthStarts;
    platform::TComboBox *cmbWeekStarts, *cmbMonthStarts;
    platform::TCheckBox* cbEnablePeerSync;
    platform::TButton* btSetPassword;
    // Graph
    platform::TCheckBox *cbAlwaysOnTop, *cbEnableOpacity, *cbGraphTitleBar, *cbDisplayAnibars;
    platform::TSpinEdit* seGraphOpacity;
    platform::TButton* btResetGraph;
    platform::TLabel *lbGraphType, *lbDisplayOrder, *lbFontName;
    platform::TComboBox* cmbGraphType;
    platform::TCheckBox* cbFixedScale;
    platform::TEdit* edMaxRate;
    platform::TComboBox* cmbFixedRateUnit;
    TLantraSegmentedSwitch* swDisplayOrder;
    platform::TCheckBox *cbLeftToRight, *cbLogScale, *cbMinuteTicks;
    // The tray icon kinds as pictures; a click on one selects it.
    TFormHtmlView* hvTrayIcons;
    int TrayKind() const { return FTrayKind; }
    platform::TComboBox* cmbFontName;
    platform::TSpinEdit* seFontSize;
    platform::TPanel* pnSampleGraphTab;
    THistogram* hgSampleGraphTab;
    // Graph Colours
    platform::TLabel *lbColorScheme, *lbColorBack, *lbColorRecv, *lbColorSend, *lbColorText, *lbLineSize;
    platform::TComboBox* cmbColorScheme;
    platform::TColorButton *cbColorBack, *cbColorRecv, *cbColorSend, *cbColorText, *cbColorGrad;
    platform::TCheckBox *cbEnableGradient, *cbTransparent, *cbEnableBackImage;
    platform::TFileNameEdit* feBackImage;
    platform::TTrackBar* tbLineSize;
    platform::TPanel* pnSampleGraph;
    THistogram* hgSampleGraph;
    // Notifications
    platform::TCheckBox* cbEnableNotifications;
    platform::TPanel *pnNotifyCondition, *pnNotifyActions;
    platform::TComboBox *cmbNotifyCondition, *cmbNotifyUnit, *cmbNotifyTimeUnit, *cmbNotifyComparison,
        *cmbNotifyTraffic;
    platform::TLabel *lbNotifySize, *lbNotifyTime, *lbNotifyTraffic;
    platform::TSpinEdit *seNotifyValue, *seNotifyTimeValue;
    platform::TCheckBox *cbNotifyMessage, *cbNotifyExecFile, *cbNotifyShutdown, *cbNotifyGraph, *cbNotifyEmail,
        *cbNotifyPlaySound;
    platform::TEdit* edNotifyMessage;
    platform::TFileNameEdit* feNotifyExecFile;
    platform::TComboBox* cmbNotifyShutdown;
    platform::TButton* btNotifyEmail;
    // Reports
    ramulo::TRamuloTreeControl* stAutoReports;
    TRamuloStringTree* AutoReportsTree;
    platform::TButton *btAddReport, *btUpdateReport, *btDeleteReport, *btTestReport;
    void FillReports();
    // The report of the selected row; nullptr without one.
    TAutoReport* SelectedReport() const;
    // Selects the row of report number Index of the list (none when out of range).
    void SelectReport(int Index);
    void BuildReportsTree(platform::TWinControl* Parent);
    void AddReport();
    void UpdateReport();
    void DeleteReport();
    // Runs the selected report on a thread of its own; the result box shows when it is done.
    void TestReport();
    int ReportTestsDone = 0;

    void UpdateControlStates();
    // The advanced values editor (Ctrl+O, a double-click on the window) over the window's copy.
    void ShowHiddenSettings();
    // What the editor changed, stored with OK or Apply only.
    const THidden& PendingHidden() const { return FHidden; }
    // Ctrl+Tab and Ctrl+PageDown page on, with Shift or PageUp back; Enter in the search box goes
    // to the next page with hits.
    void KeyDown(uint16_t& Key, platform::TShiftState Shift) override;

protected:
    // The window frees itself when closed.
    void DoClose(platform::TCloseAction& Action) override;
    void DoShow() override;
    void PrepareLayout() override;

private:
    void BuildPages(TPageBuilder& B);
    void FillMonitoredAdapters();
    void BuildMonitoredTree(platform::TWinControl* Parent);
    void UpdateNav();
    void Search();
    void ClearSearch();
    void MarkControl(platform::TControl* Target);
    void FindNextHitPage(int From);
    void ColorSchemeChange();
    void ApplyPreview(THistogram* Graph, const TSettings& Preview);
    void RegisterTrayImages();
    void FillTrayKinds();
    int FTrayKind = 0;
    // Every control the sample graphs follow redraws them when it changes.
    void WirePreview();
    void UpdateEmailCaption();
    void AutoStartChange();
    void EmailSettingsClick();
    bool FSettingAutoStart = false;
    std::vector<TSettingsPage> FPages;
    std::bitset<256> FSearchHits;
    std::vector<platform::TControl*> FMarked;
    std::vector<TAdapterRow> FMonRows;
    std::string FSmtpAddr;
    bool FLoaded = false;
    THidden FHidden;
    // The range-limited controls' stored values.
    TKeptValue FKeptOpacity, FKeptFontSize, FKeptLineStep, FKeptNotifySize, FKeptNotifyTime;
    void LoadKept(platform::TSpinEdit* Box, TKeptValue& Kept, int32_t Stored);
    static int32_t StoreKept(const platform::TSpinEdit* Box, const TKeptValue& Kept);
    // Cleared when the window goes, so that a report test ending later does not reach it.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// The dark mode the running program shows: the stored option when the first settings window of
// the process opened (empty before). A restart is offered only for a change against it.
std::optional<bool>& SettingsDarkModeInEffect();

// Runs the program's settings action (password check included) and returns the window, or nullptr
// when it did not open.
TfmSettings* OpenSettingsWindow();
// The window as the program's one settings window, and the option handler that shows an option in
// it. Start-up calls it once.
void RegisterSettingsWindow();

} // namespace tallyra
