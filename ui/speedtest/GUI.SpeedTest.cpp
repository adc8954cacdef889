/*
 * Holds the speed test logic that needs no window: reading the history, rating results, and making
 * the cell texts, HTML and gauge geometry the form displays. Load() fills the records together
 * with the maxima for the bars, and both change only together. Speeds stay in bytes per second
 * throughout; they become megabits only for rating. Cell text, sorting and stars all pick their
 * figures through DownValue(), UpValue() and Rating(), so they agree on average or maximum.
 */
#include "GUI.SpeedTest.h"

#include "Core.DB.h"
#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "GUI.CommonTree.h"
#include "GUI.HtmlError.h"
#include "GUI.SharedStyle.h"
#include "Rtl.DateTime.h"

#include <algorithm>
#include <cmath>

namespace tallyra {

using platform::TDateTime;

// Rounds to the nearest megabit, halves to the even number: 187500 bytes/s are 1.5 Mbit and give
// 2, while 312500 are 2.5 and also give 2. The product is 128 bits wide because eight times a
// large 64-bit rate would overflow.
uint64_t RateToMegabits(uint64_t BytesPerSec)
{
    const unsigned __int128 Bits = static_cast<unsigned __int128>(BytesPerSec) * 8u;
    const uint64_t Whole = static_cast<uint64_t>(Bits / 1000000u);
    const uint64_t Rest = static_cast<uint64_t>(Bits % 1000000u);
    if (Rest > 500000u || (Rest == 500000u && (Whole & 1u) != 0)) return Whole + 1;
    return Whole;
}

namespace {

// The last bound is inclusive, unlike the others: 150 ms scores 2 and 151 ms scores 1.
// SpeedRating() handles a ping of 0 itself and does not ask for its score.
int32_t PingScore(int32_t Ping)
{
    if (Ping < 0) return 1;
    if (Ping < 20) return 5;
    if (Ping < 50) return 4;
    if (Ping < 100) return 3;
    if (Ping <= 150) return 2;
    return 1;
}

int32_t DownScore(uint64_t Mbit)
{
    if (Mbit < 5) return 1;
    if (Mbit < 20) return 2;
    if (Mbit < 50) return 3;
    if (Mbit < 100) return 4;
    return 5;
}

// Works on rounded megabits, so 1 means the upload rounded down to nothing; 1 Mbit already scores
// 2.
int32_t UpScore(uint64_t Mbit)
{
    if (Mbit == 0) return 1;
    if (Mbit < 5) return 2;
    if (Mbit < 10) return 3;
    if (Mbit < 20) return 4;
    return 5;
}

// Compares instead of subtracting, which would wrap around for unsigned rates.
template <class T> int32_t Order(T A, T B)
{
    return A < B ? -1 : (B < A ? 1 : 0);
}

// Value goes in as markup, so the caller must have escaped its text; Label is escaped here.
std::string ConnRow(const char* Icon, const std::string& Label, const std::string& Value)
{
    return CachedResourceText(Icon) + "<span class=\"dim\">" + HtmlEscape(Label) + "</span><span class=\"val\">" +
           Value + "</span>";
}

} // namespace

// The weakest score decides. A ping of 30 ms scores 4, 12500000 bytes/s down (100 Mbit) score 5
// and 1000000 up (8 Mbit) score 3, so the rating is 3.
int32_t SpeedRating(int32_t Ping, uint64_t Down, uint64_t Up)
{
    const int32_t Transfers = std::min(DownScore(RateToMegabits(Down)), UpScore(RateToMegabits(Up)));
    // Without a ping there is no ping score: counting it as the best one would rate a result
    // better than its measurements show.
    if (Ping == 0) return Transfers;
    return std::min(PingScore(Ping), Transfers);
}

void TSpeedHistory::Clear()
{
    Records.clear();
    // The maxima go with the records; a leftover one would shrink the bars of the next load.
    MaxAvgIn = MaxAvgOut = MaxMaxIn = MaxMaxOut = 0;
}

void TSpeedHistory::Load(TTallyraDB& DB)
{
    Clear();
    TDBLock Guard(DB);
    DB.Prepare("SELECT * FROM SPEEDTEST ORDER BY TIMESTAMP DESC");
    // Declared after the lock, so it is destroyed first and the query is closed while the database
    // is still locked.
    TQueryCloser Closer(DB);
    while (DB.Step()) {
        auto Item = std::make_unique<TSpeedTestItem>();
        Item->Timestamp = DB.ColumnDateTimeByName("TIMESTAMP");
        Item->Ping = DB.ColumnIntByName("PING");
        // Negative figures cannot come from a measurement; a damaged row counts as 0.
        auto Rate = [&](const char* Name) {
            return static_cast<uint64_t>(std::max<int64_t>(0, DB.ColumnInt64ByName(Name)));
        };
        Item->AvgIn = Rate("AVG_IN");
        Item->AvgOut = Rate("AVG_OUT");
        Item->MaxIn = Rate("MAX_IN");
        Item->MaxOut = Rate("MAX_OUT");
        Item->IpAddress = DB.ColumnTextByName("IP_ADDRESS");
        Item->Location = DB.ColumnTextByName("LOCATION");
        // Average and maximum speeds keep separate maxima, because the bars switch between the two
        // kinds.
        MaxAvgIn = std::max(MaxAvgIn, Item->AvgIn);
        MaxAvgOut = std::max(MaxAvgOut, Item->AvgOut);
        MaxMaxIn = std::max(MaxMaxIn, Item->MaxIn);
        MaxMaxOut = std::max(MaxMaxOut, Item->MaxOut);
        Records.push_back(std::move(Item));
    }
}

uint64_t TSpeedHistory::DownValue(const TSpeedTestItem& Item, TSpeedType Type) const
{
    return Type == stAverage ? Item.AvgIn : Item.MaxIn;
}

uint64_t TSpeedHistory::UpValue(const TSpeedTestItem& Item, TSpeedType Type) const
{
    return Type == stAverage ? Item.AvgOut : Item.MaxOut;
}

int32_t TSpeedHistory::Rating(const TSpeedTestItem& Item, TSpeedType Type) const
{
    return SpeedRating(Item.Ping, DownValue(Item, Type), UpValue(Item, Type));
}

void ClearSpeedHistory(TTallyraDB& DB)
{
    TDBLock Guard(DB);
    DB.Execute("DELETE FROM SPEEDTEST");
}

std::string SpeedCellText(const TSpeedHistory& History, const TSpeedTestItem& Item, TSpeedColumn Column, int TextType,
                          TSpeedType Type)
{
    const bool Data = TextType == 3;
    switch (Column) {
    case scTime:
        // In this format mm is the month and nn the minutes; the quoted parts are literal, which
        // keeps the separators independent of the locale.
        if (Data) return platform::FormatDateTime("yyyy\"-\"mm\"-\"dd hh\":\"nn", Item.Timestamp);
        return GetFormatter().FormatDayTime(Item.Timestamp, TextType == 0);
    case scPing:
        if (Data) return std::to_string(Item.Ping);
        // A missing ping leaves the readable cell empty, whereas the data export above writes the
        // number as stored.
        return Item.Ping > 0 ? std::to_string(Item.Ping) + " " + Translate("ms") : std::string();
    case scDownload:
    case scUpload: {
        const uint64_t Value = Column == scDownload ? History.DownValue(Item, Type) : History.UpValue(Item, Type);
        // Machine-readable: always bytes per second, as the header says, whatever the display unit.
        if (Data) return std::to_string(Value);
        return GetFormatter().FormatSpeed(Value);
    }
    case scRating: {
        const int32_t Stars = History.Rating(Item, Type);
        if (Data) return std::to_string(Stars);
        // The screen gets no text because the window paints stars into this cell.
        return TextType == 0 ? std::string() : RatingStarsText(Stars);
    }
    }
    return {};
}

std::string SpeedColumnCaption(TSpeedColumn Column, bool MachineReadable)
{
    switch (Column) {
    case scTime:
        return Translate("Time");
    case scPing:
        return MachineReadable ? Translate("Ping (ms)") : Translate("Ping");
    case scDownload:
        return MachineReadable ? Translate("Download (bytes/s)") : Translate("Download");
    case scUpload:
        return MachineReadable ? Translate("Upload (bytes/s)") : Translate("Upload");
    case scRating:
        return Translate("Rating");
    }
    return {};
}

// Sorts by the stored figures, not the formatted text, so two speeds that look alike after
// rounding still have an order.
int32_t CompareSpeedItems(const TSpeedHistory& History, const TSpeedTestItem& A, const TSpeedTestItem& B,
                          TSpeedColumn Column, TSpeedType Type)
{
    switch (Column) {
    case scTime:
        return Order(A.Timestamp, B.Timestamp);
    case scPing:
        return Order(A.Ping, B.Ping);
    case scDownload:
        return Order(History.DownValue(A, Type), History.DownValue(B, Type));
    case scUpload:
        return Order(History.UpValue(A, Type), History.UpValue(B, Type));
    case scRating:
        return Order(History.Rating(A, Type), History.Rating(B, Type));
    }
    return 0;
}

std::string ConnInfoHtml(const std::string& ClientIp, const std::string& IspName, const std::string& Location,
                         const std::string& CountryCode)
{
    std::string Ip = "<b>" + HtmlEscape(ClientIp) + "</b>";
    if (!IspName.empty()) Ip += "<span class=\"dim\">" + HtmlEscape(IspName) + "</span>";
    std::string Server = "<b>" + HtmlEscape(Location) + "</b>";
    if (!CountryCode.empty()) {
        const std::string Flag = "flag_" + CountryCode;
        std::string Bytes;
        // The code comes from the service: only a resource name of letters is looked up.
        const bool Plain = std::all_of(CountryCode.begin(), CountryCode.end(),
                                       [](char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z'); });
        // Bytes only proves that the flag exists; the page refers to it by name. Without a flag
        // the country code still appears as text.
        if (Plain && ReadResourceBytes(Flag, Bytes)) Server += "<img src=\"@" + Flag + "\" alt=\"\">";
        Server += "<span class=\"dim\">" + HtmlEscape(CountryCode) + "</span>";
    }
    return "<div class=\"note plain conn\">" + ConnRow("CONN_IP", Translate("Your IP address"), Ip) +
           ConnRow("CONN_SERVER", Translate("Nearest test server"), Server) + "</div>";
}

std::string ConnErrorHtml(const std::string& ErrorText)
{
    const std::string Text = ErrorText.empty() ? Translate("Connection error") : ErrorText;
    return "<div class=\"note bad err\">" + StatBlock("CONN_ERROR", TextToHtml(Text)) + "</div>";
}

const char* SpeedTestCss()
{
    return ".conn{margin-top:0;display:grid;grid-template-columns:auto auto 1fr;gap:6px 10px;align-items:center}"
           ".conn svg{display:block;width:18px;height:18px}"
           ".conn .val{display:flex;align-items:center;flex-wrap:wrap;gap:6px;min-width:0;overflow-wrap:anywhere}"
           ".conn .val img{width:16px;height:12px}.err{margin-top:0}.err .stat{margin-top:0}";
}

std::string GaugeText(TSpeedTestPhase Phase, uint64_t Rate, uint32_t DotCount)
{
    switch (Phase) {
    case spPing:
        // The count keeps growing with the timer, and the remainder turns it into zero to three
        // dots.
        return "\xE2\x8C\x9B " + Translate("Ping") + std::string(DotCount % 4, '.');
    case spUpload:
        return GetFormatter().FormatSpeed(Rate, "\xE2\x96\xB2");
    case spDownload:
        return GetFormatter().FormatSpeed(Rate, "\xE2\x96\xBC");
    case spIdle:
        break;
    }
    return {};
}

// Places the bar to the right of the text, growing to its full width in about 30 seconds. With R
// 10, a box from 10 to 590 and a text 75 wide, the bar starts at 110 and has 480 free, which makes
// 16 per second and 192 after 12 seconds.
TGaugeBar GaugeBarPlace(int32_t BoxLeft, int32_t BoxRight, int32_t BoxTop, int32_t BoxBottom, int32_t R,
                        int32_t TextWidth, uint32_t ElapsedSeconds)
{
    TGaugeBar Bar;
    if (R <= 0) return Bar;
    const int64_t Step = 2 * static_cast<int64_t>(R);
    const int64_t End = static_cast<int64_t>(BoxLeft) + TextWidth;
    // Rounds the end of the text up to a multiple of 2R, then adds R: 85 becomes 100, then 110.
    // The bar thus stays put while the text's width varies slightly.
    const int64_t X = R + Step * ((End + Step - 1) / Step);
    // A text that leaves no room returns the bar as constructed, without setting Shown.
    if (X >= BoxRight) return Bar;
    // A box 32 high gives 12.8, rounded to 13, so the bar runs from 13 to 19.
    const int32_t Inset = static_cast<int32_t>(std::nearbyint((BoxBottom - BoxTop) / 2.5));
    const int64_t Free = BoxRight - X;
    const int64_t PerSecond = static_cast<int64_t>(std::nearbyint(static_cast<double>(Free) / 30.0));
    Bar.Shown = true;
    Bar.Left = static_cast<int32_t>(X);
    // Capped at the free width, so a phase longer than expected does not push the bar past the
    // box. The step is a whole number: 40 free pixels give 1 per second and take 40 seconds to
    // fill.
    Bar.Width = static_cast<int32_t>(std::min(PerSecond * ElapsedSeconds, Free));
    Bar.Top = BoxTop + Inset;
    Bar.Bottom = BoxBottom - Inset;
    return Bar;
}

} // namespace tallyra
