/*
 * Joins the list into one string; an empty list gives an empty one.
 */
#include "StringList.h"

std::string TStringList::Text() const {
    std::string out;
    for (const auto& line : FItems)
        out += line + "\n";
    return out;
}
