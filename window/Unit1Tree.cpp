// Several files and whole folders in one command: chosen together in the open-file dialog,
// dropped onto the window, or picked in the remote picker. The job runs over the one login with
// the gauge over all its bytes and a line naming the file that moves; the closing box counts
// what moved and names what failed.
#include "Unit1.h"

#include "FailureReason.h"
#include "FtpReply.h"
#include "Gauge.h"
#include "MessageBox.h"

#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <iostream>

namespace {

// Failures named one by one in the closing box; the rest are counted.
constexpr int NamedFailures = 5;

// The path in the file system's own encoding, the form PlanSend and the pattern test take. Shown
// goes the other way, for display.
std::string Bytes(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The last part of a path, decoded for the screen: "pub/a.txt" gives "a.txt". Without a slash
// rfind gives npos, and npos + 1 wraps to 0, so the whole name stays.
QString Shown(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path.substr(path.rfind('/') + 1)));
}

// The local files and folders a drop carries; none when anything else is among them.
QStringList DroppedPaths(const QMimeData* data) {
    QStringList paths;
    if (data == nullptr || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls()) {
        const QFileInfo info(url.toLocalFile());
        // All or nothing: a single web link, or a path that is neither file nor folder, empties
        // the list, which both drag handlers read as a refusal.
        if (!url.isLocalFile() || !(info.isFile() || info.isDir()))
            return {};
        paths << info.absoluteFilePath();
    }
    return paths;
}

} // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    // dropEvent repeats this test, because a command may have started between the entering and the
    // drop.
    if (!FCommandRunning && Button1->isEnabled() && !DroppedPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const QStringList paths = DroppedPaths(event->mimeData());
    if (FCommandRunning || !Button1->isEnabled() || paths.isEmpty())
        return;
    event->acceptProposedAction();
    SetSendSelection(paths);
}

void TForm1::SetSendSelection(const QStringList& paths) {
    // A single plain file is kept in OpenDialog1 and FSendPaths is emptied, so no earlier
    // selection outlives it. One folder, or several paths, go to FSendPaths instead.
    if (paths.size() == 1 && QFileInfo(paths.front()).isFile()) {
        FSendPaths.clear();
        OpenDialog1->FileName = paths.front();
        FName->setText(QFileInfo(paths.front()).fileName());
        return;
    }
    FSendPaths = paths;
    // From here the box holds a summary and not a path; the paths themselves are in FSendPaths.
    FName->setText(SelectionText(paths));
}

// Counts plain files directly and walks folders to their full depth before it returns, so a large
// tree takes time here. A file of 100 bytes and a folder with files of 50 and 70 give 3 files and
// 220 bytes; folders themselves are not counted, and a path that no longer exists adds nothing.
QString TForm1::SelectionText(const QStringList& paths) {
    std::int64_t files = 0;
    std::int64_t bytes = 0;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isFile()) {
            ++files;
            bytes += info.size();
            continue;
        }
        // Links are not followed, as the send does not follow them out of the folder.
        QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            // next() must come first: fileInfo() describes the entry it has just moved to.
            it.next();
            ++files;
            bytes += it.fileInfo().size();
        }
    }
    return QStringLiteral("%1 file, %2 byte").arg(ItalianNumber(files), ItalianNumber(bytes));
}

bool TForm1::ReceivesSeveral(const QString& name) const {
    // The remote picks count only while the box still shows the text that stands for them. Once
    // the name is edited, the typed text decides: a closing slash means a folder, otherwise a
    // pattern is looked for.
    if (!FReceivePicks.empty() && name == FPicksText)
        return true;
    const std::string bytes = Bytes(name);
    return (!bytes.empty() && bytes.back() == '/') || HasPattern(bytes);
}

// Builds the list of items from the job's own FJobSendPaths or FJobPicks, and changes neither, so
// planning can be repeated from the same input.
std::vector<TTreeItem> TForm1::PlanJob(TTreePlanner& planner) {
    if (SendMode) {
        std::vector<std::string> paths;
        for (const QString& path : FJobSendPaths)
            paths.push_back(Bytes(path));
        // An empty folder means that the address names none. RunJob hands the same value to Send,
        // and the two must agree.
        const std::string folder = FAddress.PathIsFolder() ? FAddress.Path : std::string();
        return planner.PlanSend(paths, folder, true);
    }
    if (FJobPicks.empty()) {
        // A folder or a pattern typed in the box: into the current folder.
        return planner.PlanReceive(ReceiveFileName, ".", true);
    }
    std::vector<TTreeItem> plan;
    for (const TTreeItem& pick : FJobPicks) {
        if (pick.Folder) {
            std::vector<TTreeItem> tree = planner.PlanReceive(pick.Remote, ".", true);
            plan.insert(plan.end(), tree.begin(), tree.end());
        } else {
            // A copy, since the picks are read-only here: a picked file goes straight into the
            // current folder, while a picked folder is expanded by the planner.
            TTreeItem item = pick;
            item.Local = "./" + LocalNameFor(pick.Remote);
            plan.push_back(std::move(item));
        }
    }
    return plan;
}

// Runs a whole job in order: plan, size the gauge, transfer, show the outcome, disconnect. The
// callbacks set on the job refer to locals of this function and to the window, so the job must not
// outlive either.
void TForm1::RunJob(TTransferTries& tries) {
    // Resets the job's state on each way out, including an exception from the planning or the
    // transfer.
    struct TJobScope {
        TForm1& form;
        ~TJobScope() {
            form.FJob = false;
            form.FJobNext = false;
            form.FileLine->hide();
        }
    } scope{*this};
    FJob = true;
    FJobStopped = false;
    FJobDone = 0;
    const auto report = [](const TFailure& failure) {
        std::cout << PrintableText(EnglishText(failure)) << std::endl; // for a report
    };
    TTreePlanner planner(*NMFTP1);
    planner.OnWarning = report;
    std::vector<TTreeItem> plan;
    // The plan is assigned, not appended to, so a second run of the step would replace the first
    // result instead of doubling it.
    tries.Run([&] { plan = PlanJob(planner); });

    std::int64_t total = 0;
    // Folders and negative sizes add nothing: a folder and files of 100 and -1 make a total of
    // 100.
    for (const TTreeItem& item : plan)
        total += item.Folder ? 0 : std::max<std::int64_t>(item.Size, 0);
    FSizedGauge = true;
    // At least 1, because an empty range reads 0% whatever the progress. A job of only empty files
    // can thus still end at 100%.
    Gauge1->SetMaxValue(std::max<std::int64_t>(total, 1));
    Gauge1->SetProgress(0);

    TTreeTransfer job(*NMFTP1, tries);
    job.OnWarning = report;
    // Reads both flags afresh at each call, so a stop or a closing window is noticed while the job
    // runs.
    job.Interrupted = [this] { return FClosing || FJobStopped; };
    job.OnFileStart = [this](const TTreeItem& item, int index, int count) {
        // The texts go in with one arg call, so a file name that contains "%2" is not taken for a
        // placeholder.
        FileLine->setText(QStringLiteral("File %1 di %2: %3")
                              .arg(QString::number(index), QString::number(count),
                                   Shown(SendMode ? item.Local : item.Remote)));
        // The file line gives way to the retry line; the two are not shown together from here.
        FileLine->setVisible(!RetryLine->isVisible());
    };
    // Adds a finished file's whole size. With files of 100 and 200 bytes the first brings the
    // gauge to 33%. Skipped files advance it as well, since the total includes them; failed ones
    // do not.
    const auto advance = [this](const TTreeItem& item) {
        FJobDone += std::max<std::int64_t>(item.Size, 0);
        Gauge1->SetProgress(std::min(FJobDone, Gauge1->MaxValue()));
    };
    FJobMoved.clear();
    job.OnMoved = [this, advance](const TTreeItem& item) {
        FJobMoved << Shown(SendMode ? item.Local : item.Remote);
        advance(item);
    };
    job.OnSkipped = [advance](const TTreeItem& item, TSkipReason) { advance(item); };
    std::vector<std::pair<QString, TFailure>> failures;
    job.OnFailed = [&](const TTreeItem& item, const TFailure& failure) {
        report(failure);
        failures.emplace_back(Shown(SendMode ? item.Local : item.Remote), failure);
    };
    const TTreeSummary summary =
        SendMode ? job.Send(plan, planner, FAddress.PathIsFolder() ? FAddress.Path : std::string())
                 : job.Receive(plan);
    // Cleared before the outcome is shown and not left to the scope guard, which acts only after
    // the box and the disconnect.
    FJob = false;
    FOutcomeShown = true;
    ShowJobOutcome(summary, failures);
    try {
        NMFTP1->Disconnect();
    } catch (const Exception&) {
        // The job is over either way.
    }
    // Called directly after the try block, so it runs whether Disconnect returned or threw.
    NMFTP1Disconnect(this);
}

void TForm1::ShowJobOutcome(const TTreeSummary& summary,
                            const std::vector<std::pair<QString, TFailure>>& failures) {
    QString counts = QStringLiteral("%1 file %2 %3").arg(
        QString::number(summary.Moved), SendMode ? QStringLiteral("inviati") : QStringLiteral("ricevuti"),
        WhereItWent());
    if (summary.Skipped > 0)
        counts += QStringLiteral(", %1 già presenti").arg(summary.Skipped);
    // Success needs both: no failed file and a job that was not ended early. An empty plan can
    // pass as well, with a count of 0.
    if (summary.Failed == 0 && !summary.Ended) {
        Gauge1->SetProgress(Gauge1->MaxValue());
        QStringList lines{counts};
        // With seven files moved, five are named and the last line reads "e altri 2".
        for (int i = 0; i < FJobMoved.size() && i < NamedFailures; ++i)
            lines << FJobMoved[i];
        if (FJobMoved.size() > NamedFailures)
            lines << QStringLiteral("e altri %1").arg(FJobMoved.size() - NamedFailures);
        ShowOutcome(QStringLiteral("Trasferimento avvenuto!\n") + lines.join('\n'));
        return;
    }
    // Also reached with no failed file when the job was ended early; the line then says 0.
    counts += QStringLiteral(", %1 non riusciti").arg(summary.Failed);
    QStringList lines{counts};
    if (FJobStopped)
        lines << QStringLiteral("trasferimento annullato");
    for (std::size_t i = 0; i < failures.size() && i < NamedFailures; ++i)
        lines << QStringLiteral("%1: %2").arg(failures[i].first, ItalianReason(failures[i].second));
    if (failures.size() > NamedFailures)
        lines << QStringLiteral("e altri %1").arg(failures.size() - NamedFailures);
    // A closing window gets no error box, which would wait for an answer.
    if (!FClosing)
        ui::ShowMessage(QStringLiteral("Errore! Trasferimento interrotto!\n") + lines.join('\n'),
                        this);
}
