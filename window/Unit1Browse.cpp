// "&Sfoglia…" in the box of "&Ricevi": the remote picker, listing the host box's server with
// the window's own client, login and encryption rules, one folder at a time.
#include "Unit1.h"

#include "FailureReason.h"
#include "MessageBox.h"
#include "RemotePicker.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

// A server's UTC time in local time, any other as the server gave it.
QString ShownServerTime(const TListTime& t) {
    if (t.Year == 0)
        return {};
    const QDate date(t.Year, t.Month, t.Day);
    if (t.Hour < 0)
        return date.toString(Qt::ISODate);
    QDateTime when(date, QTime(t.Hour, t.Minute, std::min(t.Second, 59)),
                   t.Utc ? QTimeZone::utc() : QTimeZone::systemTimeZone());
    return when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

namespace {

// Where the picker opens: the folder of the name in the box, else the address's folder.
std::string StartFolder(const std::string& name, const TFtpAddress& address) {
    if (const std::size_t slash = name.rfind('/'); slash != std::string::npos)
        return name.substr(0, slash + 1);
    if (address.PathIsFolder())
        return address.Path;
    if (const std::size_t slash = address.Path.rfind('/'); slash != std::string::npos)
        return address.Path.substr(0, slash + 1);
    return {};
}

} // namespace

bool TForm1::BrowseRemote(QString& value) {
    if (FCommandRunning || FClosing)
        return false;
    TFtpAddress address;
    if (!ReadAddress(address))
        return false;
    CommandScope command(*this);
    struct TBrowsing {
        bool& flag;
        ~TBrowsing() { flag = false; }
    } browsing{FBrowsing};
    FBrowsing = true;
    try {
        if (NMFTP1->Connected)
            NMFTP1->Disconnect();
    } catch (const Exception&) {
        // A late reply of an earlier command: that connection is over either way.
    }
    NMFTP1->TimeOut = 5000;
    ConfigureClient(address);

    const ui::TRemoteLister list = [this](const std::string& folder,
                                          const std::function<void(const ui::TRemoteItem&)>& add,
                                          QString& error) {
        TFailure failure;
        if (!NMFTP1->Connected && !LogIn(failure)) {
            error = ItalianReason(failure);
            return false;
        }
        NMFTP1->ParseList = true;
        NMFTP1->OnListEntry = [&add](const TListEntry& entry) {
            add({entry.Name, entry.Kind == TListKind::Folder, entry.Size,
                 ShownServerTime(entry.Modified)});
        };
        try {
            NMFTP1->List(folder);
        } catch (const std::exception& e) {
            NMFTP1->OnListEntry = nullptr;
            error = QStringLiteral("Impossibile leggere la cartella: %1")
                        .arg(ItalianReason(FailureIn(e)));
            return false;
        }
        NMFTP1->OnListEntry = nullptr;
        return true;
    };
    const QString server = QString::fromUtf8(address.Host.c_str());
    std::vector<ui::TRemoteItem> chosen;
    const std::string start = StartFolder(QFile::encodeName(value).toStdString(), address);
    const auto cancel = [this] {
        NMFTP1->Abort();
        NMFTP1->Cancel();
    };
    const bool picked = ui::PickRemoteEntries(QStringLiteral("Sfoglia: %1").arg(server), start,
                                              list, cancel, chosen, this);
    NMFTP1->ParseList = false; // the window's setting, as stored
    // Closed at once, without QUIT: waiting for its answer would pump, and the box would
    // take an OK with its old text before the chosen path is in.
    try {
        if (NMFTP1->Connected)
            NMFTP1->RequestCloseSocket();
    } catch (const Exception&) {
        // Closed either way.
    }
    if (FClosing) {
        // The window was closed while a listing ran: the box that asked goes too.
        ui::CloseModalDialogs();
        return false;
    }
    if (!picked)
        return false;
    FReceivePicks.clear();
    if (chosen.size() == 1 && !chosen.front().Folder) { // one file, received as ever
        value = QFile::decodeName(QByteArray::fromStdString(chosen.front().Name));
        return true;
    }
    for (const ui::TRemoteItem& item : chosen)
        FReceivePicks.push_back(TTreeItem{item.Folder, {}, item.Name, item.Size, {}, {}});
    FPicksText = chosen.size() == 1
                     ? QFile::decodeName(QByteArray::fromStdString(chosen.front().Name))
                     : QStringLiteral("%1 elementi scelti").arg(chosen.size());
    value = FPicksText;
    return true;
}
