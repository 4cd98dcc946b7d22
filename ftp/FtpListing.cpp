/*
 * Turns the text of folder listings and time replies into entries and times. ParseListLine drops
 * the line end, tries the Unix form, then the DOS form, and falls back to an entry of unknown
 * kind; ParseMlsdLine reads named facts and needs no guessing. Both cut the name out of the raw
 * line by offset, because joining words again would lose repeated blanks. Times go into one
 * structure whose unset fields carry meaning, and IsoTime and UtcSeconds read it by those same
 * marks. The current day is passed in by the caller, so parsing itself never looks at the clock.
 */
#include "FtpListing.h"

#include "FtpReply.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// Guards the std::stoi calls, which throw on text without a number. Callers also limit the length,
// since a long run of digits would throw as well.
bool AllDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// One line end, "\r\n" or "\n"; a CR before it that is not part of it stays with the name.
std::string WithoutOneLineEnd(std::string line) {
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        // A CR goes only when an LF stood behind it: "a\r\r\n" becomes "a\r", and "a\r" stays as
        // it is.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    }
    return line;
}

TListEntry UnknownEntry(const std::string& raw) {
    TListEntry entry;
    entry.Name = raw;
    entry.Raw = raw;
    return entry;
}

bool ValidDate(const TListTime& t) {
    // Hour has no lower bound here because -1 marks a date without a time of day. Second may be 60
    // for a leap second.
    return t.Year >= 1900 && t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Day <= 31 &&
           t.Hour <= 23 && t.Minute >= 0 && t.Minute <= 59 && t.Second >= 0 && t.Second <= 60;
}

int MonthNumber(const std::string& name) {
    static const char* const Months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string lower = AsciiLower(name);
    for (int i = 0; i < 12; ++i)
        if (lower == Months[i])
            return i + 1;
    // No month has number 0, so callers can use it as "not a month name".
    return 0;
}

// Words of a line with where each ends, so that a name may keep its blanks.
struct Word {
    std::string text;
    // Offset just behind the word, so the text after it can be cut from the line unchanged.
    std::size_t end;
};
std::vector<Word> Words(const std::string& line) {
    std::vector<Word> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        const std::size_t start = at;
        while (at < line.size() && line[at] != ' ')
            ++at;
        if (at > start)
            words.push_back({line.substr(start, at - start), at});
    }
    return words;
}

// "HH:MM" into t; false when it is none.
bool TimeOfDay(const std::string& text, TListTime& t) {
    const std::size_t colon = text.find(':');
    // One or two digits before the colon and exactly two behind it, so "9:05" passes and "9:5"
    // does not. The short lengths also keep std::stoi in range.
    if (colon == std::string::npos || !AllDigits(text.substr(0, colon)) ||
        !AllDigits(text.substr(colon + 1)) || colon > 2 || text.size() - colon - 1 != 2)
        return false;
    // The fields are written before the range is checked, so after a false result t may hold a bad
    // hour; callers then give up the entry.
    t.Hour = std::stoi(text.substr(0, colon));
    t.Minute = std::stoi(text.substr(colon + 1));
    return t.Hour <= 23 && t.Minute <= 59;
}

// Which year "Dec 31 22:05" means: that of ls, no later than a day after today.
int YearOf(int month, int day, const TListToday& today) {
    // Month and day become one number that sorts by date. Read on January 1, 2025, the limit is
    // 102; "Dec 31" is 1231 and so belongs to 2024, while "Jan 2" is 102 and stays in 2025. The
    // extra day allows for a server whose clock or zone is ahead.
    const int date = month * 100 + day;
    const int limit = today.Month * 100 + today.Day + 1;
    return date > limit ? today.Year - 1 : today.Year;
}

std::optional<TListEntry> UnixLine(const std::string& line, const TListToday& today) {
    const std::vector<Word> words = Words(line);
    if (words.size() < 6)
        return std::nullopt;
    const std::string& mode = words[0].text;
    // The mode has a type letter and nine permission characters; more may follow, such as the '+'
    // that ls adds for an access list.
    if (mode.size() < 10 || std::string("-dlcbps").find(mode[0]) == std::string::npos)
        return std::nullopt;
    // The date is three words: month, day, then a year or a time of day; the size stands
    // right before it. Owner and group may be names or numbers, and the group may be missing.
    for (std::size_t m = 3; m + 2 < words.size(); ++m) {
        // An owner or group may be called like a month, so one match does not settle it. In
        // "drwxr-xr-x 2 may may 4096 Dec 31 22:05 x" the second "may" is followed by "4096", which
        // is too long for a day, and the search goes on to "Dec".
        const int month = MonthNumber(words[m].text);
        if (month == 0 || !AllDigits(words[m + 1].text) || words[m + 1].text.size() > 2)
            continue;
        TListEntry entry;
        entry.Modified.Month = month;
        entry.Modified.Day = std::stoi(words[m + 1].text);
        const std::string& yearOrTime = words[m + 2].text;
        if (AllDigits(yearOrTime) && yearOrTime.size() == 4)
            entry.Modified.Year = std::stoi(yearOrTime);
        else if (TimeOfDay(yearOrTime, entry.Modified))
            entry.Modified.Year = YearOf(month, entry.Modified.Day, today);
        else
            continue;
        if (!ValidDate(entry.Modified))
            continue;
        // Just one blank is taken as the separator; further blanks belong to the name. With
        // nothing behind it the line has no name and is refused.
        const std::size_t nameStart = words[m + 2].end + 1;
        if (nameStart >= line.size())
            return std::nullopt;
        entry.Name = line.substr(nameStart);
        switch (mode[0]) {
        case '-': entry.Kind = TListKind::File; break;
        case 'd': entry.Kind = TListKind::Folder; break;
        case 'l': entry.Kind = TListKind::Link; break;
        default: entry.Kind = TListKind::Other; break; // devices: "1, 3" stands for a size
        }
        if (entry.Kind != TListKind::Other) {
            // m starts at 3, so the word before the date is never the mode or the link count. If
            // it is no number, this was not the date, and the search goes on.
            const std::optional<std::int64_t> size = DecimalNumber(words[m - 1].text);
            if (!size)
                continue;
            entry.Size = *size;
        }
        if (entry.Kind == TListKind::Link) {
            // Only links are split, so a plain file may have " -> " in its name. The target has to
            // be copied before the name is cut.
            const std::size_t arrow = entry.Name.find(" -> ");
            if (arrow != std::string::npos) {
                entry.Target = entry.Name.substr(arrow + 4);
                entry.Name.erase(arrow);
            }
        }
        return entry;
    }
    return std::nullopt;
}

// "12-31-24  10:05PM  <DIR>  name" or with a size in place of <DIR>.
std::optional<TListEntry> DosLine(const std::string& line) {
    const std::vector<Word> words = Words(line);
    if (words.size() < 4)
        return std::nullopt;
    const std::string& date = words[0].text;
    int month = 0, day = 0, year = 0;
    char dash1 = 0, dash2 = 0;
    int used = 0;
    const int read =
        std::sscanf(date.c_str(), "%2d%c%2d%c%4d%n", &month, &dash1, &day, &dash2, &year, &used);
    // %n adds nothing to the count that sscanf returns, hence 5. Comparing used with the word's
    // length refuses trailing text, as in "12-31-24x".
    if (read != 5 || std::size_t(used) != date.size() || dash1 != dash2 ||
        (dash1 != '-' && dash1 != '/'))
        return std::nullopt;
    if (date.size() == 8) // two digits, as IIS writes them by default
        year += year < 70 ? 2000 : 1900;
    TListEntry entry;
    entry.Modified.Year = year;
    entry.Modified.Month = month;
    entry.Modified.Day = day;
    std::string time = AsciiLower(words[1].text);
    const bool pm = time.size() > 2 && time.compare(time.size() - 2, 2, "pm") == 0;
    const bool am = time.size() > 2 && time.compare(time.size() - 2, 2, "am") == 0;
    // The suffix must go first, because TimeOfDay wants exactly two characters behind the colon.
    if (pm || am)
        time.resize(time.size() - 2);
    if (!TimeOfDay(time, entry.Modified) || ((pm || am) && entry.Modified.Hour > 12))
        return std::nullopt;
    // "10:05PM" becomes 22:05 and "12:30AM" becomes 0:30, while "12:30PM" is already right and
    // stays at 12.
    if (pm && entry.Modified.Hour < 12)
        entry.Modified.Hour += 12;
    else if (am && entry.Modified.Hour == 12)
        entry.Modified.Hour = 0;
    if (!ValidDate(entry.Modified))
        return std::nullopt;
    if (words[2].text == "<DIR>") {
        entry.Kind = TListKind::Folder;
    } else if (const std::optional<std::int64_t> size = DecimalNumber(words[2].text)) {
        entry.Kind = TListKind::File;
        entry.Size = *size;
    } else {
        return std::nullopt;
    }
    std::size_t nameStart = words[2].end;
    // The DOS form pads its columns, so all blanks before the name are skipped, unlike in
    // UnixLine.
    while (nameStart < line.size() && line[nameStart] == ' ')
        ++nameStart;
    entry.Name = line.substr(nameStart);
    return entry;
}

} // namespace

std::optional<TListTime> ParseFtpTime(const std::string& text) {
    // Without a dot, find returns npos and substr takes the whole text.
    const std::string digits = text.substr(0, text.find('.'));
    if (digits.size() != 14 || !AllDigits(digits))
        return std::nullopt;
    TListTime t;
    t.Year = std::stoi(digits.substr(0, 4));
    t.Month = std::stoi(digits.substr(4, 2));
    t.Day = std::stoi(digits.substr(6, 2));
    t.Hour = std::stoi(digits.substr(8, 2));
    t.Minute = std::stoi(digits.substr(10, 2));
    t.Second = std::stoi(digits.substr(12, 2));
    t.Utc = true;
    if (!ValidDate(t))
        return std::nullopt;
    return t;
}

const char* ListKindName(TListKind kind) {
    switch (kind) {
    case TListKind::File: return "file";
    case TListKind::Folder: return "folder";
    case TListKind::Link: return "link";
    case TListKind::Other: return "other";
    case TListKind::Unknown: break;
    }
    return "unknown";
}

std::string IsoTime(const TListTime& t) {
    // Year is tested before Hour, since a time that was never set also has Hour -1 and would be
    // printed as a date of zeros.
    if (t.Year == 0)
        return {};
    char text[32];
    if (t.Hour < 0)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.Year, t.Month, t.Day);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%s", t.Year, t.Month, t.Day,
                      t.Hour, t.Minute, t.Second, t.Utc ? "Z" : "");
    return text;
}

TListToday TodayUtc() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    // std::tm counts years from 1900 and months from 0.
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

TListEntry ParseMlsdLine(const std::string& line) {
    const std::string raw = WithoutOneLineEnd(line);
    // The first blank ends the facts; later ones belong to the name. A line with no blank, or
    // nothing behind it, is kept as unknown.
    const std::size_t blank = raw.find(' ');
    if (blank == std::string::npos || blank + 1 >= raw.size())
        return UnknownEntry(raw);
    TListEntry entry;
    entry.Raw = raw;
    entry.Name = raw.substr(blank + 1);
    bool typed = false;
    const std::string facts = raw.substr(0, blank);
    for (std::size_t at = 0; at < facts.size();) {
        std::size_t end = facts.find(';', at);
        if (end == std::string::npos)
            end = facts.size();
        const std::string fact = facts.substr(at, end - at);
        // Moved on before the checks below, so that skipping a fact cannot repeat it for ever.
        at = end + 1;
        // Only the first '=' separates: "type=OS.unix=slink:/Data" has the value
        // "OS.unix=slink:/Data".
        const std::size_t equals = fact.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = AsciiLower(fact.substr(0, equals));
        const std::string value = fact.substr(equals + 1);
        if (name == "type") {
            typed = true;
            const std::string type = AsciiLower(value);
            if (type == "file")
                entry.Kind = TListKind::File;
            else if (type == "dir" || type == "cdir" || type == "pdir") {
                entry.Kind = TListKind::Folder;
                // cdir and pdir are the listed folder and its parent, which callers can leave out
                // by this mark.
                entry.Self = type != "dir";
            } else if (type.rfind("os.unix=slink", 0) == 0 ||
                       type.rfind("os.unix=symlink", 0) == 0) {
                entry.Kind = TListKind::Link;
                // Cut from value and not from the lower-cased type, because the target's letter
                // case matters.
                if (const std::size_t colon = value.find(':'); colon != std::string::npos)
                    entry.Target = value.substr(colon + 1);
            } else
                entry.Kind = TListKind::Other;
        } else if (name == "size" || name == "sizd") {
            // A value that is no number leaves Size at -1, and the rest of the entry still counts.
            if (const std::optional<std::int64_t> size = DecimalNumber(value))
                entry.Size = *size;
        } else if (name == "modify") {
            if (const std::optional<TListTime> time = ParseFtpTime(value))
                entry.Modified = *time;
        }
    }
    // Without a type fact the line may not be MLSD at all, so any size or time already read is
    // thrown away.
    if (!typed)
        return UnknownEntry(raw);
    return entry;
}

std::optional<TListEntry> ParseListLine(const std::string& line, const TListToday& today) {
    const std::string raw = WithoutOneLineEnd(line);
    const std::vector<Word> words = Words(raw);
    // Must have exactly two words, so that a longer line that begins with "total" is still tried
    // as an entry.
    if (words.size() == 2 && AsciiLower(words[0].text) == "total" && AllDigits(words[1].text))
        return std::nullopt; // the sum ls writes first
    if (raw.empty())
        return std::nullopt;
    std::optional<TListEntry> entry = UnixLine(raw, today);
    if (!entry)
        entry = DosLine(raw);
    if (!entry)
        return UnknownEntry(raw);
    entry->Raw = raw;
    return entry;
}

std::optional<TListTime> ParseMdtmReply(const std::string& line) {
    if (line.compare(0, 4, "213 ") != 0)
        return std::nullopt;
    std::string text = line.substr(4);
    // ParseFtpTime wants exactly 14 digits before any dot, so a line end left here would make it
    // fail.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return ParseFtpTime(text);
}

std::optional<std::int64_t> UtcSeconds(const TListTime& t) {
    // A local time or a date alone names no exact second, so it gives none rather than a guess.
    if (!t.Utc || t.Year == 0 || t.Hour < 0)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = t.Year - 1900;
    tm.tm_mon = t.Month - 1;
    tm.tm_mday = t.Day;
    tm.tm_hour = t.Hour;
    tm.tm_min = t.Minute;
    tm.tm_sec = t.Second;
    // timegm reads the fields as UTC, where mktime would apply this machine's zone.
    // 2024-12-31T22:05:00Z gives 1735682700.
    return std::int64_t(timegm(&tm));
}
