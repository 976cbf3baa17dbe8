// The string list the scan collects paths in: created empty and unsorted,
// duplicates allowed, only ever appended to.
#pragma once

#include <vector>

#include "platform/ansi_string.h"

class TStringList {
  public:
    void Add(AnsiString text) { items_.push_back(std::move(text)); }
    int Count() const { return static_cast<int>(items_.size()); }
    const AnsiString& operator[](int index) const {
        return items_[static_cast<std::size_t>(index)];
    }
    const AnsiString& Strings(int index) const { return (*this)[index]; }
    void Reserve(std::size_t n) { items_.reserve(n); }

  private:
    std::vector<AnsiString> items_;
};
