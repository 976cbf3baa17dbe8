/*
 * Opens the source folder for listing and hands its handle to the caller's OwnedFolder, turning
 * each failure into a readable problem text.
 */
#include "scan/scan.h"

bool OpenScanSource(const AnsiString& sourceFolder, OwnedFolder* folder, AnsiString* problem) {
    if (sourceFolder.empty()) {
        *problem = "the source folder text is empty";
        return false;
    }
    FolderHandle held;
    AnsiString error;
    if (!OpenFolder(sourceFolder, FolderAccess::kList, &held, &error)) {
        *problem = "the source folder cannot be searched: " + error;
        return false;
    }
    folder->Reset(held);
    return true;
}
