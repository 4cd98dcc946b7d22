// An ordered list of texts.
#pragma once

#include <string>
#include <vector>

class TStringList {
public:
    int Add(const std::string& text) {
        FItems.push_back(text);
        return int(FItems.size()) - 1;
    }
    void Clear() { FItems.clear(); }
    int Count() const { return int(FItems.size()); }
    const std::string& Strings(int index) const { return FItems.at(std::size_t(index)); }
    std::string Text() const; // every line followed by a line end

private:
    std::vector<std::string> FItems;
};
