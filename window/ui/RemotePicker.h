// The remote file picker: a remote folder's entries in columns "Nome", "Dimensione" and
// "Modificato", folders first and sortable by any column. A double-click or Enter on a folder
// enters it, ".." goes up, on a file it closes the dialog with the file's path; "&Scegli" closes
// it with every selected file and folder; "Annulla" closes it with nothing chosen. The listing
// itself comes from the caller, entry by entry, and may pump the event loop meanwhile, so the
// dialog stays alive while a big folder arrives.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace ui {

struct TRemoteItem {
    std::string Name; // the server's bytes
    bool Folder = false;
    std::int64_t Size = -1; // -1: not known
    QString Modified;       // as shown, sortable as text ("2024-12-31 22:05")
};

// Lists `folder` ("" for the login's own; else ending in '/'), calling `add` for each entry as
// it arrives; false with `error` (a sentence in Italian) when the listing failed.
using TRemoteLister = std::function<bool(
    const std::string& folder, const std::function<void(const TRemoteItem&)>& add, QString& error)>;

// Opens the picker in `folder`; true with what was chosen in `chosen`, each with its remote
// path as Name (a folder's ending in '/'). `cancel` breaks a listing off (the dialog was closed
// while one ran).
bool PickRemoteEntries(const QString& title, const std::string& folder, const TRemoteLister& list,
                       const std::function<void()>& cancel, std::vector<TRemoteItem>& chosen,
                       QWidget* parent = nullptr);

// The folder above `folder` ("a/b/" -> "a/"; "" -> "../"; "../" -> "../../").
std::string ParentFolder(const std::string& folder);

} // namespace ui
