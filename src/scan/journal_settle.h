// The settling of the moves that a crash, a kill or a stop left unfinished
// in a move journal: each is finished, or undone, from what the files show,
// and nothing is deleted unless it is proven to be what the journal made or
// copied. Every file is reached through held folders. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ansi_string.h"
#include "platform/stop_token.h"
#include "scan/entry_place.h"
#include "scan/journal_format.h"
#include "scan/log_sink.h"

// Settles every open move of `moves` into the output folder `output`, one
// note each to `note`, until a stop is requested (`*stopped`; the rest stay
// open for the next scan); answers the lines that record the outcome.
// `record` writes the lines of a held original's copy made again; without
// it held originals are left for later. Held originals of the moves from
// `keepHeldFrom` on are left as they are (an undo puts them back itself).
AnsiString SettleMoves(std::vector<JournalMove>& moves, const Place& output, const NoteSink& note,
                       const Recorder* record = nullptr, const StopToken* stop = nullptr,
                       bool* stopped = nullptr, std::size_t keepHeldFrom = SIZE_MAX);
