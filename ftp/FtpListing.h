// Pure readers of folder listings: MLSD lines (RFC 3659 facts) and LIST lines as servers really
// write them (Unix "ls -l" forms, the DOS form). A line that cannot be read becomes an entry of
// unknown kind holding its text, never an error. None touches a socket.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class TListKind : std::uint8_t { Unknown, File, Folder, Link, Other };

// "file", "folder", "link", "other" (a device, FIFO or socket) or "unknown".
const char* ListKindName(TListKind kind);

// A modification time as the server gave it: Year 0 for none, Hour -1 for a date alone, Utc
// when the server says so (MLSD); LIST times are the server's local time.
struct TListTime {
    int Year = 0;
    int Month = 0;
    int Day = 0;
    int Hour = -1;
    int Minute = 0;
    int Second = 0;
    bool Utc = false;
};

// ISO 8601: "2024-12-31T22:05:00Z" (UTC), "2024-12-31T22:05:00" (the server's time),
// "2024-12-31" (a date alone), "" for none.
std::string IsoTime(const TListTime& time);

struct TListEntry {
    TListKind Kind = TListKind::Unknown;
    std::string Name;       // for an unknown line, the line itself
    std::int64_t Size = -1; // -1: not given
    TListTime Modified;
    std::string Target; // a link's, when the server names it
    std::string Raw;    // the line as it came, without its line end
    bool Self = false;  // MLSD's own line for the folder listed or its parent: no entry in it
};

// The day a listing is read, for LIST lines that give a time of day instead of a year (the
// year is then the one that puts the date no later than a day after today).
struct TListToday {
    int Year = 1970;
    int Month = 1;
    int Day = 1;
};
TListToday TodayUtc();

// An RFC 3659 time ("20241231220500", fractions of a second behind a dot ignored), UTC, as
// MLSD's modify fact and MDTM write it.
std::optional<TListTime> ParseFtpTime(const std::string& text);
// The time an MDTM reply line names ("213 20241231220500\r\n"); none for another reply.
std::optional<TListTime> ParseMdtmReply(const std::string& line);
// Seconds since 1970 of a UTC time to the second; none for another.
std::optional<std::int64_t> UtcSeconds(const TListTime& time);

// One MLSD line: "fact=value;fact=value; name". A line end ("\r\n" or "\n") is dropped;
// any other CR stays part of the name.
TListEntry ParseMlsdLine(const std::string& line);
// One LIST line; none for a line that is no entry ("total 24").
std::optional<TListEntry> ParseListLine(const std::string& line, const TListToday& today);
