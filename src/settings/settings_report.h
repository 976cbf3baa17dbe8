// Renders what the settings object holds, section by section, as plain text
// for people to read (rptscan --show-settings). Never throws on any content.
#pragma once

#include "platform/ansi_string.h"
#include "settings/quorvel_settings.h"
#include "settings/section_model.h"

// One value as the report shows it: integers in decimal, floats as the
// shortest text that reads back as the same single-precision number, texts
// as held.
AnsiString FormatSettingValue(const ValueRef& value);

// For each section in table order: "[" name "]", then "; error: " + its
// ErrorText when that is not empty, then one "key=value" line per key in key
// order. Every line ends in "\n". Sections not created are left out.
AnsiString RenderSettingsReport(const CQuorvelSettings& settings);
