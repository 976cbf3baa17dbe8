// The exception class of the platform layer. Settings code catches exactly
// this class (and classes derived from it) and keeps its Message text; other
// exceptions pass through untouched.
#pragma once

#include <exception>

#include "platform/ansi_string.h"

class Exception : public std::exception {
  public:
    explicit Exception(AnsiString message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }

    AnsiString Message;
};
