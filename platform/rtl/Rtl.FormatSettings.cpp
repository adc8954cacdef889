/*
 * Provides the invariant settings and the program's current locale settings, and converts Windows
 * locale pictures into format patterns. The current settings are a pointer to the newest entry of
 * a history list; both are touched only under one lock, and the getter fills them on first use
 * unless a setter came earlier.
 */
#include "Rtl.FormatSettings.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

const TFormatSettings& DefaultFormatSettings()
{
    static const TFormatSettings Settings;
    return Settings;
}

namespace {

// A function-local static is built on first call, so static initializers elsewhere can already use
// it.
std::mutex& LocaleLock()
{
    static std::mutex Lock;
    return Lock;
}

// Replaced settings are kept alive: callers may still hold a reference to the older one.
std::vector<std::unique_ptr<TFormatSettings>>& LocaleHistory()
{
    static std::vector<std::unique_ptr<TFormatSettings>> History;
    return History;
}

const TFormatSettings*& CurrentLocale()
{
    static const TFormatSettings* Current = nullptr;
    return Current;
}

} // namespace

const TFormatSettings& LocaleFormatSettings()
{
    std::lock_guard Guard(LocaleLock());
    if (!CurrentLocale()) {
        // This runs with the lock held, and std::mutex is not recursive, so SystemFormatSettings
        // must not call back into this function.
        LocaleHistory().push_back(std::make_unique<TFormatSettings>(SystemFormatSettings()));
        CurrentLocale() = LocaleHistory().back().get();
    }
    return *CurrentLocale();
}

void SetLocaleFormatSettings(const TFormatSettings& Settings)
{
    std::lock_guard Guard(LocaleLock());
    // The list holds pointers, so its growth moves no settings object and earlier references stay
    // valid; each call adds an entry that is kept.
    LocaleHistory().push_back(std::make_unique<TFormatSettings>(Settings));
    CurrentLocale() = LocaleHistory().back().get();
}

namespace {

void AppendLiteral(std::string& Out, std::string_view Text)
{
    if (Text.empty()) return;
    if (Text.find('"') == std::string_view::npos) {
        Out += '"';
        Out += Text;
        Out += '"';
    } else {
        Out += '\'';
        Out += Text;
        Out += '\'';
    }
}

} // namespace

// Works on runs of equal letters: "h:mm tt" becomes h":"nn ampm. Minutes turn into n because m is
// taken by the month.
std::string LocalePictureToPattern(std::string_view Picture)
{
    std::string Out;
    for (size_t i = 0; i < Picture.size();) {
        const char c = Picture[i];
        size_t Run = 1;
        while (i + Run < Picture.size() && Picture[i + Run] == c) ++Run;
        if (c == '\'') {
            // Quoted literal; '' inside it (or alone) is an apostrophe.
            std::string Literal;
            size_t j = i + 1;
            while (j < Picture.size()) {
                if (Picture[j] == '\'') {
                    if (j + 1 < Picture.size() && Picture[j + 1] == '\'') {
                        Literal += '\'';
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                Literal += Picture[j++];
            }
            // A lone '' ends the loop two characters on with nothing collected, and stands for an
            // apostrophe.
            if (j == i + 2 && Literal.empty()) Literal.push_back('\'');
            AppendLiteral(Out, Literal);
            i = j;
            continue;
        }
        switch (c) {
        case 'd':
        case 'y':
            Out.append(Run, c);
            break;
        case 'M':
            Out.append(Run, 'm');
            break;
        case 'H':
        case 'h':
            // H and h become the same letter, so only the ampm made from t still marks a 12-hour
            // picture.
            Out.append(std::min<size_t>(Run, 2), 'h');
            break;
        case 'm':
            Out.append(std::min<size_t>(Run, 2), 'n');
            break;
        case 's':
            Out.append(std::min<size_t>(Run, 2), 's');
            break;
        case 't':
            Out += "ampm";
            break;
        case 'g':
            break;
        default:
            // Other letters, "/" and ":" would be read as pattern characters, so they are quoted;
            // the rest, such as "." or blanks, is copied as it is.
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' || c == ':' || c == '"')
                AppendLiteral(Out, Picture.substr(i, Run));
            else
                Out.append(Picture, i, Run);
            break;
        }
        i += Run;
    }
    return Out;
}

} // namespace platform
