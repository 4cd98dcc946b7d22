/*
 * Shows a modal dialog that walks a remote folder tree through a lister given by the caller and
 * hands back the entries the user picked. Enter clears the view, runs the lister and collects its
 * entries into batches of rows; sorting is off until the listing ends. The lister may run the
 * event loop, so clicks can arrive in mid-listing: FListing turns choices away, and a close is
 * only noted until the lister has returned. Each row keeps the server's raw name beside the
 * decoded one, and remote paths are built from the raw bytes.
 */
#include "RemotePicker.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace ui {

namespace {

// The order matches the header labels set in TPicker. The hidden roles below are all stored on
// NameColumn, whichever column is sorted.
enum Column { NameColumn, SizeColumn, ModifiedColumn };
constexpr int BytesRole = Qt::UserRole;    // the name as the server wrote it
constexpr int SizeRole = Qt::UserRole + 1; // the size for sorting
constexpr int RankRole = Qt::UserRole + 2; // 0 "..", 1 a folder, 2 a file
constexpr int BatchSize = 512;             // entries added to the view at once, or
constexpr qint64 BatchMs = 100;            // what came within this time
// A row costs about a kilobyte: a folder beyond this many entries is shown cut, so that a
// server cannot fill memory through the picker.
constexpr qint64 MaxRows = 50000;

// Keeps ".." on top and folders before files whichever way a column is sorted.
class TEntryItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;

    // Qt sorts a descending column by asking the same question with the operands swapped, so the
    // rank test is turned round there to cancel the swap. Descending, with ".." (0) and a folder
    // (1): Qt asks whether folder < "..", 1 > 0 answers true, and ".." still comes first.
    bool operator<(const QTreeWidgetItem& other) const override {
        const QTreeWidget* tree = treeWidget();
        const bool descending = tree && tree->header()->sortIndicatorOrder() == Qt::DescendingOrder;
        const int rank = data(NameColumn, RankRole).toInt();
        const int otherRank = other.data(NameColumn, RankRole).toInt();
        if (rank != otherRank)
            return descending ? rank > otherRank : rank < otherRank;
        // Within one rank the sorted column decides. Sizes compare as numbers from SizeRole, not
        // as the formatted text; an unknown size of -1 comes before 0 in ascending order.
        const int column = tree ? tree->sortColumn() : NameColumn;
        if (column == SizeColumn)
            return data(NameColumn, SizeRole).toLongLong() <
                   other.data(NameColumn, SizeRole).toLongLong();
        if (column == ModifiedColumn)
            return text(ModifiedColumn) < other.text(ModifiedColumn);
        return QString::localeAwareCompare(text(NameColumn), other.text(NameColumn)) < 0;
    }
};

// Browsing changes FFolder, and the dialog ends with accept() only after FChosen has been filled.
// A listing and a close can overlap, and FListing and FRejectPending settle which goes first.
class TPicker : public QDialog {
public:
    TPicker(const QString& title, std::string folder, const TRemoteLister& list,
            const std::function<void()>& cancel, QWidget* parent)
        : QDialog(parent), FFolder(std::move(folder)), FList(list), FCancel(cancel) {
        setObjectName(QStringLiteral("RemotePicker"));
        setWindowTitle(title);
        auto* layout = new QVBoxLayout(this);
        FWhere = new QLabel(this);
        FWhere->setObjectName(QStringLiteral("RemoteFolder"));
        layout->addWidget(FWhere);
        FTree = new QTreeWidget(this);
        FTree->setObjectName(QStringLiteral("RemoteEntries"));
        FTree->setHeaderLabels(
            {QStringLiteral("Nome"), QStringLiteral("Dimensione"), QStringLiteral("Modificato")});
        FTree->setRootIsDecorated(false);
        FTree->setUniformRowHeights(true); // a long folder stays quick to draw
        FTree->header()->setSectionResizeMode(NameColumn, QHeaderView::Stretch);
        FTree->header()->setStretchLastSection(false);
        FTree->setColumnWidth(SizeColumn, fontMetrics().averageCharWidth() * 12);
        FTree->setColumnWidth(ModifiedColumn, fontMetrics().averageCharWidth() * 18);
        // Sets the first sort column and order only. Enter turns sorting on after each listing,
        // and the rows then follow whatever header the user last clicked, so the choice carries
        // over from folder to folder.
        FTree->sortByColumn(NameColumn, Qt::AscendingOrder);
        FTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
        layout->addWidget(FTree);
        FNote = new QLabel(this);
        FNote->setObjectName(QStringLiteral("RemoteNote"));
        FNote->setWordWrap(true);
        layout->addWidget(FNote);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        FOpen = new QPushButton(QStringLiteral("&Apri"), this);
        FOpen->setObjectName(QStringLiteral("Apri"));
        FOpen->setDefault(true);
        FTake = new QPushButton(QStringLiteral("&Scegli"), this);
        FTake->setObjectName(QStringLiteral("Scegli"));
        // Without this the button would become the default when focused, and Enter would press it
        // instead of "&Apri".
        FTake->setAutoDefault(false);
        FTake->setToolTip(QStringLiteral("Riceve i file e le cartelle selezionati"));
        auto* cancelButton = new QPushButton(QStringLiteral("A&nnulla"), this); // A is Apri's
        cancelButton->setObjectName(QStringLiteral("Annulla"));
        cancelButton->setAutoDefault(false);
        buttons->addWidget(FOpen);
        buttons->addWidget(FTake);
        buttons->addWidget(cancelButton);
        layout->addLayout(buttons);
        connect(FOpen, &QPushButton::clicked, this, [this] { Choose(FTree->currentItem()); });
        connect(FTake, &QPushButton::clicked, this, [this] { TakeSelected(); });
        connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
        connect(FTree, &QTreeWidget::itemActivated, this,
                [this](QTreeWidgetItem* item, int) { Choose(item); });
        resize(fontMetrics().averageCharWidth() * 80, fontMetrics().height() * 24);
        // The first listing starts once the dialog runs its own loop.
        QTimer::singleShot(0, this, [this] { Enter(FFolder); });
    }

    const std::vector<TRemoteItem>& Chosen() const { return FChosen; }

    // Annulla, Esc and the window's close button all end here. During a listing the lister is
    // still on the stack and its callback uses this dialog's widgets, so closing waits for Enter
    // to see the flag.
    void reject() override {
        if (FListing) { // the listing's wait ends first; the dialog closes behind it
            FRejectPending = true;
            if (FCancel)
                FCancel();
            return;
        }
        QDialog::reject();
    }

private:
    // Serves both "&Apri" and an activated row. A file ends the dialog with that file alone, even
    // when more rows are selected; a folder or ".." starts a new listing. The item is null when no
    // row is current, as in an empty folder.
    void Choose(QTreeWidgetItem* item) {
        if (item == nullptr || FListing || !(item->flags() & Qt::ItemIsEnabled))
            return;
        const std::string name = item->data(NameColumn, BytesRole).toByteArray().toStdString();
        const int rank = item->data(NameColumn, RankRole).toInt();
        if (rank == 2) {
            FChosen = {Picked(item)};
            accept();
            return;
        }
        // Listed once the item's signal has returned: the listing clears the rows.
        const std::string next = rank == 0 ? ParentFolder(FFolder) : FFolder + name + "/";
        // Set before the timer fires, so that a second activation in between cannot queue another
        // listing.
        FListing = true;
        QTimer::singleShot(0, this, [this, next] { Enter(next); });
    }

    // Builds the full remote path by plain joining: in "a/b/", the file "c" gives "a/b/c" and the
    // folder "c" gives "a/b/c/". A folder's size is always reported as -1.
    TRemoteItem Picked(const QTreeWidgetItem* item) const {
        TRemoteItem picked;
        picked.Folder = item->data(NameColumn, RankRole).toInt() == 1;
        picked.Name = FFolder + item->data(NameColumn, BytesRole).toByteArray().toStdString() +
                      (picked.Folder ? "/" : "");
        picked.Size = picked.Folder ? -1 : item->data(NameColumn, SizeRole).toLongLong();
        return picked;
    }

    // Every selected file and folder (".." never).
    void TakeSelected() {
        if (FListing)
            return;
        // The dialog stays open when nothing usable is selected, for instance only "..".
        std::vector<TRemoteItem> chosen;
        for (const QTreeWidgetItem* item : FTree->selectedItems())
            if (item->data(NameColumn, RankRole).toInt() != 0 &&
                (item->flags() & Qt::ItemIsEnabled))
                chosen.push_back(Picked(item));
        if (chosen.empty())
            return;
        FChosen = std::move(chosen);
        accept();
    }

    // Runs one listing from start to end, and returns only when the lister does. Call it from the
    // event loop, not from an item's signal, since it deletes the rows.
    void Enter(const std::string& folder) {
        if (FRejectPending) { // closed before the listing began
            FListing = false;
            QDialog::reject();
            return;
        }
        // Already true when coming from Choose; the first listing comes straight from the
        // constructor's timer and sets it here.
        FListing = true;
        FOpen->setEnabled(false);
        FTake->setEnabled(false);
        FTree->clear();
        FTree->setSortingEnabled(false); // sorted once, when the whole folder is here
        FWhere->setText(QStringLiteral("Cartella: %1")
                            .arg(folder.empty()
                                     ? QStringLiteral("(iniziale)")
                                     : QFile::decodeName(QByteArray::fromStdString(folder))));
        FNote->setText(QStringLiteral("Lettura della cartella in corso…"));
        // Added before the listing, so the user can go back up even from a folder that is empty or
        // could not be read.
        AddParentRow();
        std::vector<QTreeWidgetItem*> batch;
        QElapsedTimer sinceAdded;
        sinceAdded.start();
        QString error;
        qint64 rows = 0, left = 0;
        // Events may be handled inside this call, including reject(). Entries received before a
        // failure stay in the view.
        const bool listed = FList(
            folder,
            [&](const TRemoteItem& entry) {
                // The server's own ".." would double the row added above, and an empty name would
                // give the path of the folder itself.
                if (entry.Name == "." || entry.Name == ".." || entry.Name.empty())
                    return;
                // Entries over the limit are counted but get no row, so the note can give the
                // total: 50003 entries leave rows at 50000 and left at 3.
                if (rows >= MaxRows) {
                    ++left;
                    return;
                }
                ++rows;
                batch.push_back(MakeRow(entry));
                // The time is looked at only when an entry arrives. A slow server's rows thus
                // appear in small groups, a fast one's 512 at a time.
                if (batch.size() >= BatchSize || sinceAdded.elapsed() >= BatchMs) {
                    AddRows(batch);
                    sinceAdded.restart();
                }
            },
            error);
        // Adds the last, partly filled batch. It comes before the pending close is checked because
        // the tree takes ownership of the rows, which would otherwise leak.
        AddRows(batch);
        FListing = false;
        if (FRejectPending) {
            QDialog::reject();
            return;
        }
        // Changed even when the listing failed, so that ".." leads from the folder named in the
        // label: after a failed "a/b/" it goes to "a/".
        FFolder = folder;
        FTree->setSortingEnabled(true);
        FOpen->setEnabled(true);
        FTake->setEnabled(true);
        if (!listed)
            FNote->setText(error);
        else if (left > 0)
            FNote->setText(QStringLiteral("Cartella troppo grande: mostrati i primi %1 elementi "
                                          "di %2")
                               .arg(rows)
                               .arg(rows + left));
        else
            FNote->setText(QStringLiteral("%1 elementi").arg(rows));
        // Measured only now, when all rows are present.
        FitColumns();
        // The first entry, never "..": a hasty "&Apri" must not leave the folder.
        FTree->setCurrentItem(FTree->topLevelItemCount() > 1 ? FTree->topLevelItem(1) : nullptr);
        FTree->setFocus();
    }

    // Sizes and dates shown whole ("4,88 KiB", "2026-12-31 20:15"); the names take the rest,
    // and the dialog grows (within the screen) where the rest would be too narrow.
    void FitColumns() {
        FTree->resizeColumnToContents(SizeColumn);
        FTree->resizeColumnToContents(ModifiedColumn);
        const int fixed = FTree->columnWidth(SizeColumn) + FTree->columnWidth(ModifiedColumn);
        // The last term is what the frame and scroll bar take. With characters 8 pixels wide,
        // fixed columns of 400 and 40 for the frame, wanted is 400 + 240 + 40 = 680, so a dialog
        // 640 wide grows to 680.
        const int wanted = fixed + fontMetrics().averageCharWidth() * 30 + (width() - FTree->viewport()->width());
        if (wanted > width()) {
            const QScreen* shown = screen();
            const int most = shown ? shown->availableGeometry().width() : wanted;
            resize(std::min(wanted, most), height());
        }
    }

    void AddParentRow() {
        auto* up = new TEntryItem(QStringList{QStringLiteral("..")});
        up->setData(NameColumn, RankRole, 0);
        FTree->addTopLevelItem(up);
    }

    static QTreeWidgetItem* MakeRow(const TRemoteItem& entry) {
        const QString name = QFile::decodeName(QByteArray::fromStdString(entry.Name));
        // Folders and files of unknown size get an empty cell.
        const QString size = entry.Folder || entry.Size < 0
                                 ? QString()
                                 : QLocale(QLocale::Italian).formattedDataSize(entry.Size);
        auto* row = new TEntryItem(QStringList{name, size, entry.Modified});
        // The theme's pictures: a folder looks like one.
        static const QIcon folderIcon =
            QIcon::fromTheme(QStringLiteral("folder"),
                             QApplication::style()->standardIcon(QStyle::SP_DirIcon));
        static const QIcon fileIcon =
            QIcon::fromTheme(QStringLiteral("text-x-generic"),
                             QApplication::style()->standardIcon(QStyle::SP_FileIcon));
        row->setIcon(NameColumn, entry.Folder ? folderIcon : fileIcon);
        // The decoded name may not convert back to the same bytes, so paths are made from this
        // copy.
        row->setData(NameColumn, BytesRole, QByteArray::fromStdString(entry.Name));
        row->setData(NameColumn, SizeRole, qlonglong(entry.Size));
        row->setData(NameColumn, RankRole, entry.Folder ? 1 : 2);
        row->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
        // A name with a '/' names no entry of this folder; taken as a path it could lead the
        // local file anywhere. Shown, never chosen.
        if (entry.Name.find('/') != std::string::npos || entry.Name.find('\0') != std::string::npos)
            row->setFlags(row->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
        return row;
    }

    // Hands the rows to the tree, which owns them from then on, and empties the vector so the
    // caller can go on filling it.
    void AddRows(std::vector<QTreeWidgetItem*>& rows) {
        FTree->addTopLevelItems(QList<QTreeWidgetItem*>(rows.begin(), rows.end()));
        rows.clear();
    }

    // Either empty or ending in '/', because names are appended to it directly.
    std::string FFolder;
    TRemoteLister FList;
    std::function<void()> FCancel;
    QLabel* FWhere = nullptr;
    QLabel* FNote = nullptr;
    QTreeWidget* FTree = nullptr;
    QPushButton* FOpen = nullptr;
    QPushButton* FTake = nullptr;
    std::vector<TRemoteItem> FChosen;
    // True from the moment a folder is chosen until its listing has returned.
    bool FListing = false;
    // Never reset: once set, the next check in Enter closes the dialog.
    bool FRejectPending = false;
};

} // namespace

// Works on the text alone, without asking the server. Expects an empty string or a path ending in
// '/', as the last character is dropped unseen.
std::string ParentFolder(const std::string& folder) {
    if (folder.empty())
        return "../";
    // Without its final '/', the last part goes; a part that is itself ".." adds another.
    const std::string trimmed = folder.substr(0, folder.size() - 1);
    const std::size_t slash = trimmed.rfind('/');
    // For "a/b/" the last part is "b" and the result "a/"; "a/" has no slash left and gives "",
    // the starting folder; "/home/" gives "/".
    const std::string last = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    if (last == "..")
        return folder + "../";
    if (last.empty()) // "/": the root has no parent
        return folder;
    return slash == std::string::npos ? std::string() : trimmed.substr(0, slash + 1);
}

// Blocks in the dialog's own event loop until it closes. On false, `chosen` is left as it was; on
// true its former contents are replaced.
bool PickRemoteEntries(const QString& title, const std::string& folder, const TRemoteLister& list,
                       const std::function<void()>& cancel, std::vector<TRemoteItem>& chosen,
                       QWidget* parent) {
    TPicker picker(title, folder, list, cancel, parent);
    if (picker.exec() != QDialog::Accepted)
        return false;
    chosen = picker.Chosen();
    return true;
}

} // namespace ui
