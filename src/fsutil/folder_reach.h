// Reaching a folder that a text names when it may lie inside a tree that
// other people can change: the part of the way that runs below a held folder
// is taken one name at a time, and a symbolic link on it is refused, so that
// nobody who can write in that tree can send the caller elsewhere. Used for
// the scan's output folder, which lies inside the source folder by default.
#pragma once

#include "platform/ansi_string.h"
#include "platform/folder_handle.h"

enum class ReachResult {
    kHeld,     // `*folder` holds it
    kMissing,  // it (or a folder on the way) is missing or no folder; or it could not be made
    kRefused,  // the way to it is not safe to take
};

// Opens the folder `text` names, for looking names up in it. When a leading
// part of the text names the held folder `base` itself, the rest is opened
// from `base` one name at a time without following a link: a link there is
// refused, "." is passed over and ".." may not climb above `base`. Either
// separator of the platform splits the text. Any other text is followed as
// typed (one that leans on the current drive, such as "\Out\" on Windows, is
// made full to be created), but refused when the folder then lies inside
// `base` (its way there is unknown). `base` may be kNoFolder. With `create`,
// missing folders are made on the way (below `base` one at a time, in the
// held folders). `*error` says why on kRefused, and on kMissing when
// `create` was set.
ReachResult ReachFolder(FolderHandle base, const AnsiString& text, bool create, OwnedFolder* folder,
                        AnsiString* error);
